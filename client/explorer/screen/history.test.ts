import { describe, expect, test } from 'vitest';
import type { MatchCard } from '../stores/explorerStore';
import { clampPosition, historyDots, historyEntries } from './history';

function card(n: number, voted_for: MatchCard['voted_for'] = 'top'): MatchCard {
  return {
    match_id: `m${n}`,
    voted: voted_for !== 'none',
    voted_for,
  } as MatchCard;
}

describe('match history', () => {
  test('with a full card memory the entries are numbered 9 to 1, newest first', () => {
    const cards = Array.from({ length: 10 }, (_, i) => card(i));
    const entries = historyEntries(cards, 9);
    expect(entries.map((entry) => entry.number)).toEqual([9, 8, 7, 6, 5, 4, 3, 2, 1]);
    expect(entries[0]!.card.match_id).toBe('m8');
  });

  test('outcomes: a draw, a vote, and a card without a vote', () => {
    const entries = historyEntries(
      [card(0, 'draw'), card(1, 'bottom'), card(2, 'none'), card(3)],
      3,
    );
    expect(entries.map((entry) => entry.outcome)).toEqual(['skipped', 'voted', 'draw']);
  });

  test.each([
    // count, position (0 = newest), dots, highlighted
    [1, 0, 1, 0],
    [4, 0, 4, 3],
    [4, 3, 4, 0],
    [9, 0, 5, -1],
    [9, 3, 5, -1],
    [9, 4, 5, 4],
    [9, 8, 5, 0],
  ])('%i entries at position %i: %i dots, dot %i lit', (count, position, dots, active) => {
    expect(historyDots(count, position)).toEqual({ dots, active });
  });

  test.each([
    [4, 3, 0],
    [3, 3, 0],
    [2, 3, 2],
    [3, 4, 3],
    [0, 0, 0],
  ])('position %i with %i entries becomes %i', (position, count, expected) => {
    expect(clampPosition(position, count)).toBe(expected);
  });
});
