import { afterEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { floatingLeft, floatingTextStore } from './floatingTextStore';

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

test.each([
  ['away from the edges: right of the pointer', 300, 120, 1280, 310],
  ['near the right edge: pulled in so all of it shows', 1250, 120, 1280, 1152],
  ['wider than the room left of the pointer: kept 8 px from the left', 100, 1300, 800, 8],
])('the floating text %s', (_, x, width, viewport, left) => {
  expect(floatingLeft(x, width, viewport)).toBe(left);
});
