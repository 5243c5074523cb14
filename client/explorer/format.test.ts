import { describe, expect, test } from 'vitest';
import { formatUnits, minutesSeconds, rewardUnits, skipPrice } from './format';

describe('amounts', () => {
  test.each([
    ['1500000000000000000', 1_500_000_000_000_000_000n],
    [1.5e18, 1_500_000_000_000_000_000n],
    ['0', 0n],
    ['-5', null],
    ['1.5', null],
    [0.5, null],
    [null, null],
    ['abc', null],
  ])('the reward %j reads as %s units', (value, units) => {
    expect(rewardUnits(value)).toBe(units);
  });

  test.each([
    [1_500_000_000_000_000_000n, '1.50'],
    [2_345_000_000_000_000_000n, '2.35'],
    [2_344_999_999_999_999_999n, '2.34'],
    [3_000_000_000_000_000_000n, '3.00'],
    [0n, '0.00'],
    // Far beyond what a double holds exactly.
    [123_456_789_012_345_678_901_234_567n, '123456789.01'],
  ])('%s units show as %s', (units, text) => {
    expect(formatUnits(units, 2)).toBe(text);
  });

  test.each([
    [5, '0:05'],
    [4.6, '0:05'],
    [187, '3:07'],
    [NaN, '0:00'],
  ])('%s seconds read %s', (seconds, text) => {
    expect(minutesSeconds(seconds)).toBe(text);
  });

  test('the skip costs 1.2 times the reward', () => {
    expect(skipPrice('1.00')).toBe('1.20');
  });
});
