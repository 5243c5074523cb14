import { expect, test } from 'vitest';
import { isExpired } from './addressExpiry';

const NOW = Date.parse('2026-06-01T12:00:00Z');
const minutes = (m: number) => new Date(NOW + m * 60_000).toISOString();

test.each([
  ['no expiry', null, false],
  ['empty expiry', '', false],
  ['4 minutes away', minutes(4), true],
  ['6 minutes away', minutes(6), false],
  ['already past', minutes(-1), true],
  ['unreadable', 'soon', true],
])('an address with %s', (_name, expiresAt, expired) => {
  expect(isExpired(expiresAt, NOW)).toBe(expired);
});
