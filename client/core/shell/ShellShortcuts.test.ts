import { afterEach, expect, test, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/svelte';
import ShellShortcuts from './ShellShortcuts.svelte';

const press = (key: string) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

afterEach(() => {
  vi.useRealTimers();
});

// The shortcut tables are fetched after the first screen: at the first key, or once the page is idle.
test.each([
  ['the first key', () => press('a')],
  ['an idle moment', () => vi.advanceTimersByTime(10_000)],
])('shortcuts start working after %s', async (_, trigger) => {
  vi.useFakeTimers();
  render(ShellShortcuts);
  trigger();
  vi.useRealTimers();
  await waitFor(
    () => {
      press('?');
      expect(screen.getByText('Keyboard shortcuts')).toBeTruthy();
    },
    { timeout: 5000 },
  );
});
