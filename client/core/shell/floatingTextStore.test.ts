import { afterEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { floatingTextStore } from './floatingTextStore';

afterEach(() => vi.useRealTimers());

test('shows the text at the pointer for 1000 ms; a second show restarts the time', () => {
  vi.useFakeTimers();
  floatingTextStore.show('Copied to clipboard!', { clientX: 40, clientY: 80 });
  expect(get(floatingTextStore)).toEqual({
    text: 'Copied to clipboard!',
    x: 40,
    y: 80,
    visible: true,
  });
  vi.advanceTimersByTime(600);
  floatingTextStore.show('Again', { clientX: 1, clientY: 2 });
  vi.advanceTimersByTime(600);
  expect(get(floatingTextStore).text).toBe('Again');
  vi.advanceTimersByTime(400);
  expect(get(floatingTextStore)).toEqual({ text: '', x: 0, y: 0, visible: false });
});
