import { expect, test } from 'vitest';
import { formatBalance, hasBalance } from './balance';

test.each([
  ['1500000000000000000', 2, '1.50'],
  [1500000000000000000, 3, '1.500'],
  ['123456789000000000000', 2, '123.46'],
  ['999', 3, '0.000'],
  ['0', 2, '0.00'],
  ['-2500000000000000000', 2, '-2.50'],
  [null, 2, null],
  [undefined, 2, null],
  ['abc', 2, null],
])('%s with %i decimals → %s', (value, decimals, expected) => {
  expect(formatBalance(value, decimals)).toBe(expected);
});

test.each([
  [0, false],
  [null, false],
  [undefined, false],
  ['0', true],
  [5, true],
])('hasBalance(%s) is %s', (value, expected) => {
  expect(hasBalance(value)).toBe(expected);
});
