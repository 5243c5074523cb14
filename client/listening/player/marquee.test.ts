import { expect, test } from 'vitest';
import { marqueePeriod } from './marquee';

test.each([
  [0, 8],
  [100, 8],
  [300, 15],
  [600, 30],
  [2000, 30],
])('a distance of %i px scrolls over %i s', (distance, seconds) => {
  expect(marqueePeriod(distance)).toBe(seconds);
});
