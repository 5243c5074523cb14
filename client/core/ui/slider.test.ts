import { describe, expect, test } from 'vitest';
import { sliderFill } from './slider';

describe('sliderFill', () => {
  test.each([
    [0, 0, 100, '0%'],
    [37.5, 0, 100, '37.5%'],
    [100, 0, 100, '100%'],
    [5, 0, 20, '25%'],
    [150, 50, 250, '50%'],
    [1 / 3, 0, 1, '33.33%'],
    // Out of range or unknown: the track is never over- or under-filled.
    [-10, 0, 100, '0%'],
    [120, 0, 100, '100%'],
    [Number.NaN, 0, 100, '0%'],
    [10, 5, 5, '0%'],
  ])('value %s between %s and %s fills %s', (value, min, max, fill) => {
    expect(sliderFill(value, min, max)).toBe(fill);
  });
});
