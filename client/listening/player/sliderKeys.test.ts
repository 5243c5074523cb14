import { expect, test } from 'vitest';
import { arrowDirection, seekKeyTarget } from './sliderKeys';

test.each<[string, number, number, number | null]>([
  ['ArrowRight', 100, 200, 52.5],
  ['ArrowUp', 100, 200, 52.5],
  ['ArrowLeft', 100, 200, 47.5],
  ['ArrowDown', 100, 200, 47.5],
  ['ArrowLeft', 3, 200, 0],
  ['ArrowRight', 198, 200, 100],
  ['Home', 100, 200, null],
  ['ArrowRight', 0, Number.NaN, null],
  ['ArrowRight', 0, Number.POSITIVE_INFINITY, null],
])('%s at %s s of %s s → %s %%', (key, time, duration, target) => {
  expect(seekKeyTarget(key, time, duration)).toBe(target);
});

test.each([
  ['ArrowUp', 1],
  ['ArrowRight', 1],
  ['ArrowDown', -1],
  ['ArrowLeft', -1],
  ['PageUp', 0],
  [' ', 0],
])('%s moves a slider by %s', (key, direction) => {
  expect(arrowDirection(key)).toBe(direction);
});
