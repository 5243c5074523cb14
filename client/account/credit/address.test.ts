import { expect, test } from 'vitest';
import { isValidAddress, normalizeAddress } from './address';

// A checksummed address from the EIP-55 examples.
const CHECKSUMMED = '0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed';
const LOWER = CHECKSUMMED.toLowerCase();

test.each([
  [CHECKSUMMED, true],
  [LOWER, true],
  [LOWER.slice(2), true],
  ['0x' + CHECKSUMMED.slice(2).toUpperCase(), true],
  [CHECKSUMMED.slice(2), true],
  // one letter's case changed breaks the checksum
  ['0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed', false],
  ['0x' + '1'.repeat(40), true],
  ['0x' + '1'.repeat(39), false],
  ['0x' + '1'.repeat(41), false],
  ['0x' + 'g'.repeat(40), false],
  ['0X' + LOWER.slice(2), false],
  // ICAP form
  ['XE7338O073KYGTWWZN0F2WZ0R8PX5ZPPZS', false],
  ['', false],
])('%j valid: %s', (text, valid) => {
  expect(isValidAddress(text)).toBe(valid);
});

test('the destination always goes out with its prefix and its case', () => {
  expect(normalizeAddress(CHECKSUMMED.slice(2))).toBe(CHECKSUMMED);
  expect(normalizeAddress(` ${LOWER} `)).toBe(LOWER);
  expect(normalizeAddress('XE7338O073KYGTWWZN0F2WZ0R8PX5ZPPZS')).toBeNull();
});
