import { describe, expect, test } from 'vitest';
import { formatAmount, parseUnitsText, stepAmount, toUnits, unitsToText } from './amounts';
import { checkWithdrawal, digitsOnly } from './withdrawal';

describe('decimal text to units', () => {
  test.each([
    ['0.5', 500000000000000000n],
    ['0.21', 210000000000000000n],
    ['1', 1000000000000000000n],
    ['.5', 500000000000000000n],
    ['2.', 2000000000000000000n],
    [' 3 ', 3000000000000000000n],
    ['0.000000000000000001', 1n],
    ['123456789.123456789123456789', 123456789123456789123456789n],
    ['0.0000000000000000001', null],
    ['', null],
    ['.', null],
    ['-1', null],
    ['1e-7', null],
    ['1,5', null],
    ['abc', null],
  ])('%j → %s', (text, units) => {
    expect(toUnits(text)).toBe(units);
  });

  test('stepping 0.2 by +0.01 sends exactly 210000000000000000 units', () => {
    const stepped = stepAmount('0.2', 1);
    expect(stepped).toBe('0.21');
    expect(toUnits(stepped)?.toString()).toBe('210000000000000000');
  });

  test.each([
    ['0', -1, '0'],
    ['0.005', -1, '0'],
    ['0.1', -1, '0.09'],
    ['', 1, '0.01'],
    ['junk', 1, '0.01'],
    ['0.29', 1, '0.3'],
  ] as const)('stepping %j by %i gives %j', (text, direction, expected) => {
    expect(stepAmount(text, direction)).toBe(expected);
  });
});

describe('units to text', () => {
  test.each([
    [0n, '0'],
    [10n ** 18n, '1'],
    [1234560000000000000n, '1.23456'],
    [1n, '0.000000000000000001'],
  ])('%s → %j', (units, text) => {
    expect(unitsToText(units)).toBe(text);
    expect(toUnits(text)).toBe(units);
  });

  test.each([
    [1234560000000000000n, 3, '1.235'],
    [0n, 3, '0.000'],
    [999600000000000000n, 3, '1.000'],
    [80n * 10n ** 18n, 2, '80.00'],
    [5000000000000000n, 2, '0.01'],
    [2500000000000000000n, 0, '3'],
  ])('%s shown with %i places is %j', (units, places, text) => {
    expect(formatAmount(units, places)).toBe(text);
  });

  test.each([
    ['12', 12n],
    [7, 7n],
    ['1.5', null],
    ['-3', null],
    [1.5, null],
    [null, null],
    ['', null],
  ])('service amount %j reads as %s', (value, units) => {
    expect(parseUnitsText(value)).toBe(units);
  });
});

describe('"WITHDRAW" checks', () => {
  const address = '0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed';
  const balance = 10n ** 18n;

  test.each([
    [address, '0.5', { kind: 'ok', to: address, units: 500000000000000000n }],
    [address.slice(2), '1', { kind: 'ok', to: address, units: balance }],
    [address, '1.000000000000000001', { kind: 'insufficient' }],
    [address, '0', { kind: 'zero' }],
    [address, '-1', { kind: 'zero' }],
    [address, ' -0.5', { kind: 'zero' }],
    [address, '--1', { kind: 'unconvertible' }],
    ['0x123', '-1', { kind: 'invalid-address' }],
    ['0x123', '0.5', { kind: 'invalid-address' }],
    ['0x123', '0', { kind: 'invalid-address' }],
    [address, '', { kind: 'unconvertible' }],
    [address, '0.0000000000000000001', { kind: 'unconvertible' }],
  ])('%s, %j → %o', (to, amount, expected) => {
    expect(checkWithdrawal(to, amount, balance)).toEqual(expected);
  });

  test.each([
    ['12 34-56', '123456'],
    ['abc', ''],
    ['098765', '098765'],
  ])('the code field keeps the digits of %j', (typed, kept) => {
    expect(digitsOnly(typed)).toBe(kept);
  });
});
