import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { readable, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));
const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$app/state', () => ({ page: { url: new URL('http://app.test/enjoyer/albums/1') } }));

import { listenForShortcuts } from '../shortcuts';
import EnjoyerBar from './EnjoyerBar.svelte';

function mount(initial = '') {
  const text = writable(initial);
  const search = {
    text,
    setText: vi.fn((value: string) => text.set(value)),
    home: vi.fn(() => text.set('')),
  };
  const view = render(EnjoyerBar, { props: { search, streamerMode: readable(false) } });
  const field = screen.getByPlaceholderText<HTMLInputElement>('search...');
  return { text, search, field, view };
}

test('the field shows the section’s search text, also when the bar is built again', async () => {
  const first = mount('drums');
  expect(first.field.value).toBe('drums');
  first.text.set('drum and bass');
  await vi.waitFor(() => expect(first.field.value).toBe('drum and bass'));
  await fireEvent.input(first.field, { target: { value: 'jazz' } });
  expect(first.search.setText).toHaveBeenLastCalledWith('jazz');
  expect(goto).toHaveBeenCalledWith('/enjoyer');
  first.view.unmount();

  // The bars are rebuilt on every change of bar; the section still holds the text.
  const again = mount('jazz');
  expect(again.field.value).toBe('jazz');
  await fireEvent.click(screen.getByRole('button', { name: 'HOME' }));
  expect(again.search.home).toHaveBeenCalled();
  await vi.waitFor(() => expect(again.field.value).toBe(''));
});

test('the narrow search field takes the focus when opened and closes on a click elsewhere', async () => {
  const { field } = mount('x');
  const label = field.closest('label')!;
  await fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  expect(label).toHaveClass('narrow-open');
  await vi.waitFor(() => expect(document.activeElement).toBe(field));

  await fireEvent.pointerDown(field);
  expect(label).toHaveClass('narrow-open');
  await fireEvent.pointerDown(document.body);
  expect(label).not.toHaveClass('narrow-open');
  expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
});

test('"/" and Ctrl+F put the focus in the search field while the bar is shown', async () => {
  const stop = listenForShortcuts(window);
  try {
    const { field, view } = mount('drums');
    const slash = new KeyboardEvent('keydown', { key: '/', bubbles: true, cancelable: true });
    document.body.dispatchEvent(slash);
    expect(document.activeElement).toBe(field);
    expect(slash.defaultPrevented).toBe(true);
    field.blur();
    await fireEvent.keyDown(document.body, { key: 'f', ctrlKey: true });
    expect(document.activeElement).toBe(field);

    // Without the bar "/" is an ordinary key again.
    view.unmount();
    const after = new KeyboardEvent('keydown', { key: '/', bubbles: true, cancelable: true });
    document.body.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
  } finally {
    stop();
  }
});
