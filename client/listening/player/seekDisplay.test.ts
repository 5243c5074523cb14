import { expect, test } from 'vitest';
import { shownSeek } from './seekDisplay';

// A 500 px bar: 1 % of the track is 5 px, a step of 16 px is 3.2 %.
test.each([
  ['part of a pixel within the same second stays', 10, 10.1, 500, false, 10],
  ['fifteen pixels within the same second stay', 10, 13, 500, false, 10],
  ['a step of sixteen pixels moves', 10, 13.4, 500, false, 13.4],
  ['backwards by a step moves (a seek back)', 50, 20, 500, false, 20],
  ['a new second moves it by any amount', 10, 10.1, 500, true, 10.1],
  ['a bar not measured yet follows every report', 10, 10.1, 0, false, 10.1],
])('%s', (_name, shown, next, barPx, textChanged, expected) => {
  expect(shownSeek(shown, next, barPx, textChanged)).toBe(expected);
});
