import { describe, expect, test } from 'vitest';
import { isAtLeast13, isStrongPasswordPair, isValidEmail, isValidUsername } from './validation';

test.each([
  ['abc', true],
  ['a'.repeat(30), true],
  ['Ab_9-x', true],
  ['ab', false],
  ['a'.repeat(31), false],
  ['with space', false],
  ['dot.name', false],
  ['ümlaut', false],
  ['', false],
])('username %j valid: %s', (name, expected) => {
  expect(isValidUsername(name)).toBe(expected);
});

test.each([
  ['user@example.com', true],
  ['First.Last@Sub.Example.CO', true],
  ['a-b@my-host.io', true],
  ['"quoted local"@example.com', true],
  ['"x"@example.com', true],
  ['""@example.com', false],
  ['user@[192.168.0.1]', true],
  ['user@[1234.1.1.1]', false],
  ['user@192.168.0.1', false],
  ['user@example.c', false],
  ['user@example.c0m', false],
  ['user@example', false],
  ['.user@example.com', false],
  ['user.@example.com', false],
  ['us..er@example.com', false],
  ['us er@example.com', false],
  ['us(er@example.com', false],
  ['user@exa_mple.com', false],
  ['user@@example.com', false],
  ['@example.com', false],
  [' user@example.com', false],
])('email %j valid: %s', (email, expected) => {
  expect(isValidEmail(email)).toBe(expected);
});

test.each([
  ['Abcdefghij1!', 'Abcdefghij1!', true],
  ['Abcdefghij1_', 'Abcdefghij1_', true],
  ['Abcdefghij1!', 'Abcdefghij1?', false],
  ['Abcdefgh1!', 'Abcdefgh1!', false],
  ['abcdefghij1!', 'abcdefghij1!', false],
  ['ABCDEFGHIJ1!', 'ABCDEFGHIJ1!', false],
  ['Abcdefghijk!', 'Abcdefghijk!', false],
  ['Abcdefghijk1', 'Abcdefghijk1', false],
])('password pair %j / %j strong: %s', (password, confirmation, expected) => {
  expect(isStrongPasswordPair(password, confirmation)).toBe(expected);
});

describe('isAtLeast13', () => {
  const today = new Date(2026, 5, 15);
  test.each([
    [null, false],
    [new Date(2013, 5, 15), true],
    [new Date(2013, 5, 16), false],
    [new Date(2013, 6, 1), false],
    [new Date(2013, 4, 30), true],
    [new Date(2014, 0, 1), false],
    [new Date(1950, 11, 31), true],
  ])('born %s → %s', (date, expected) => {
    expect(isAtLeast13(date, today)).toBe(expected);
  });
});
