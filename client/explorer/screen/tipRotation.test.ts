import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { FIRST_TIP_MS, TIP_EVERY_MS, TIP_FADE_MS, TipRotation } from './tipRotation.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('the first tip stays 7 s, then every 8 s a different one fades in after 1 s', () => {
  const rotation = new TipRotation(50, () => 0);
  rotation.start();
  vi.advanceTimersByTime(FIRST_TIP_MS - 1);
  expect([rotation.index, rotation.visible]).toEqual([0, true]);
  vi.advanceTimersByTime(1);
  expect([rotation.index, rotation.visible]).toEqual([0, false]);
  vi.advanceTimersByTime(TIP_FADE_MS);
  expect([rotation.index, rotation.visible]).toEqual([1, true]);
  vi.advanceTimersByTime(TIP_EVERY_MS - TIP_FADE_MS);
  expect(rotation.visible).toBe(false);
  vi.advanceTimersByTime(TIP_FADE_MS);
  expect([rotation.index, rotation.visible]).toEqual([2, true]);

  rotation.stop();
  vi.advanceTimersByTime(10 * TIP_EVERY_MS);
  expect(rotation.index).toBe(2);
});

test('a random pick never repeats the tip on screen', () => {
  const rotation = new TipRotation(10, () => 0.999);
  rotation.start();
  vi.advanceTimersByTime(FIRST_TIP_MS + TIP_FADE_MS);
  expect(rotation.index).toBe(9);
});
