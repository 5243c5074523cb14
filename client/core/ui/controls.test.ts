import { expect, test } from 'vitest';
import { createRawSnippet } from 'svelte';
import { render, screen } from '@testing-library/svelte';
import Field from './Field.svelte';
import IconButton from './IconButton.svelte';

test.each([
  ['shown', false],
  ['kept for readers only', true],
])('a field whose label is %s is named by it, and its error is tied to it', (_, hideLabel) => {
  render(Field, { props: { label: 'Album Title', hideLabel, error: 'A title is needed.' } });
  const input = screen.getByLabelText('Album Title');
  expect(input).toHaveAttribute('aria-invalid', 'true');
  expect(input).toHaveAccessibleDescription('A title is needed.');
});

test('a field without an error is not marked invalid; two fields get ids of their own', () => {
  render(Field, { props: { label: 'First' } });
  render(Field, { props: { label: 'Second' } });
  const [first, second] = [screen.getByLabelText('First'), screen.getByLabelText('Second')];
  expect(first).not.toHaveAttribute('aria-invalid');
  expect(first.id).not.toBe(second.id);
});

test('an icon button is named and titled by its label', () => {
  const children = createRawSnippet(() => ({ render: () => '<svg></svg>' }));
  render(IconButton, { props: { label: 'Scroll right', children } });
  expect(screen.getByRole('button', { name: 'Scroll right' })).toHaveAttribute(
    'title',
    'Scroll right',
  );
});
