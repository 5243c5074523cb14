import { expect, test } from 'vitest';
import { hasNext, nextPosition, previousStep, type Walk } from './queueRules';

const off: Walk = { shuffle: false, repeat: 'off' };
const all: Walk = { shuffle: false, repeat: 'all' };
const one: Walk = { shuffle: false, repeat: 'one' };
const shuffled: Walk = { shuffle: true, repeat: 'off' };

test.each([
  ['the next in order', 3, 0, off, 0.5, 1, true],
  ['none after the last', 3, 2, off, 0.5, null, false],
  ['repeat-one still moves on for Next', 3, 1, one, 0.5, 2, true],
  ['repeat-all wraps to the first', 3, 2, all, 0.5, 0, true],
  ['repeat-all over one track gives it again', 1, 0, all, 0.5, 0, true],
  ['shuffle draws below the current', 4, 2, shuffled, 0, 0, true],
  ['shuffle skips the current', 4, 2, shuffled, 0.7, 3, true],
  ['shuffle draws the last', 4, 2, shuffled, 0.9999, 3, true],
  ['shuffle over one track: nothing, without a loop', 1, 0, shuffled, 0.5, null, false],
  ['an empty queue', 0, -1, all, 0.5, null, false],
])('%s', (_name, count, current, walk, draw, position, next) => {
  expect(nextPosition(count, current, walk, () => draw)).toBe(position);
  expect(hasNext(count, current, walk)).toBe(next);
});

test.each([
  [3, 0, null],
  [3, 2, 1],
  [6, 0, 'restart'],
  [5, 2, 1],
])('previous %s s into the track at %s: %s', (seconds, current, step) => {
  expect(previousStep(seconds, current)).toBe(step);
});
