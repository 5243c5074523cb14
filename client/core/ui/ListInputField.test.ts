import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import ListInputField from './ListInputField.svelte';

function setup(props: { items?: string[]; maxItems?: number } = {}) {
  const passItems = vi.fn();
  render(ListInputField, { props: { ...props, passItems } });
  const field = screen.getByPlaceholderText('Type something and press Enter or click Add');
  return { passItems, field };
}

async function type(field: HTMLElement, text: string, via: 'enter' | 'button' = 'enter') {
  await fireEvent.input(field, { target: { value: text } });
  if (via === 'enter') await fireEvent.keyUp(field, { key: 'Enter' });
  else await fireEvent.click(screen.getByTitle('Add item'));
}

test('adds trimmed lower-case text by Enter or button, empties the field and passes the list', async () => {
  const { passItems, field } = setup({ items: ['pop'] });
  expect(passItems).toHaveBeenLastCalledWith(['pop']);
  await type(field, '  Jazz  ');
  await type(field, 'Funk', 'button');
  expect(field).toHaveValue('');
  await type(field, '   ');
  expect(passItems).toHaveBeenLastCalledWith(['pop', 'jazz', 'funk']);
  expect(passItems).toHaveBeenCalledTimes(3);
});

test.each([
  [
    'a duplicate in another letter case',
    { items: ['rock'] },
    'Rock',
    'This item has already been added.',
  ],
  [
    'the limit, tested before duplicates',
    { items: Array.from({ length: 10 }, (_, i) => `t${i}`), maxItems: 10 },
    'T1',
    'You can only add up to 10 items.',
  ],
])('refuses %s', async (_name, props, text, message) => {
  const { passItems, field } = setup(props);
  await type(field, text);
  expect(screen.getByRole('alert')).toHaveTextContent(message);
  expect(passItems).toHaveBeenCalledTimes(1);
  expect(field).toHaveValue(text);
  await fireEvent.focus(field);
  expect(screen.queryByRole('alert')).toBeNull();
});

test('removing a chip passes the shorter list and clears the message', async () => {
  const { passItems, field } = setup({ items: ['a', 'b'] });
  await type(field, 'A');
  await fireEvent.click(screen.getAllByTitle('Remove item')[0]!);
  expect(passItems).toHaveBeenLastCalledWith(['b']);
  expect(screen.queryByRole('alert')).toBeNull();
});
