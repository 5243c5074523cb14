import { expect, test } from 'vitest';
import { isRealDate, maskDate, splitTags } from './tags';

test.each([
  ['rock', true],
  ['drum&bass', true],
  ['hip hop', false],
  ['lo-fi', false],
  ['a'.repeat(49), true],
  ['a'.repeat(50), false],
])('tag %j valid: %s', (tag, valid) => {
  expect(splitTags([tag]).valid.length === 1).toBe(valid);
});

test.each([
  ['2024-02-29', true],
  ['2023-02-29', false],
  ['2024-13-01', false],
  ['2024-04-31', false],
  ['2024-4-3', false],
])('date %j real: %s', (text, real) => {
  expect(isRealDate(text)).toBe(real);
});

test.each([
  ['20240229', '2024-02-29'],
  ['2024-0a2', '2024-02'],
  ['202402291234', '2024-02-29'],
])('mask %j', (typed, shown) => {
  expect(maskDate(typed)).toBe(shown);
});
