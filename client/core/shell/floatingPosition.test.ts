import { expect, test } from 'vitest';
import { floatingPosition } from './floatingPosition';

const view = { width: 800, height: 600 };
const text = { width: 140, height: 24 };

test.each([
  ['in the open: above and right of the pointer', { x: 300, y: 300 }, { left: 310, top: 266 }],
  ['at the right edge: moved left, inside the window', { x: 790, y: 300 }, { left: 652, top: 266 }],
  ['at the top: below the pointer', { x: 300, y: 12 }, { left: 310, top: 28 }],
  ['in the top right corner: both', { x: 799, y: 0 }, { left: 652, top: 16 }],
  ['at the left edge: kept off it', { x: -40, y: 300 }, { left: 8, top: 266 }],
])('%s', (_, pointer, expected) => {
  expect(floatingPosition(pointer, text, view)).toEqual(expected);
});

test('a text wider than the window starts at its left margin', () => {
  expect(floatingPosition({ x: 400, y: 300 }, { width: 900, height: 24 }, view).left).toBe(8);
});
