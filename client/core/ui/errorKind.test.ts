import { expect, test } from 'vitest';
import { errorKind } from './errorKind';

test.each([
  [404, new Error('Not found: /nowhere'), 'not-found'],
  [
    500,
    new TypeError(
      'Failed to fetch dynamically imported module: http://127.0.0.1:17800/_app/immutable/nodes/9.js',
    ),
    'unreachable',
  ],
  [500, new TypeError('Importing a module script failed.'), 'unreachable'],
  [500, new TypeError('Failed to fetch'), 'unreachable'],
  [500, new TypeError('Load failed'), 'unreachable'],
  [500, new TypeError("Cannot read properties of undefined (reading 'id')"), 'failed'],
  [500, 'thrown text', 'failed'],
  [500, undefined, 'failed'],
])('status %s with %s is %s', (status, error, kind) => {
  expect(errorKind(status, error)).toBe(kind);
});
