import type { MatchCard } from '../stores/explorerStore';

export interface HistoryEntry {
  /** The card's position in the card memory plus 1. */
  number: number;
  card: MatchCard;
  outcome: 'draw' | 'voted' | 'skipped';
}

/** The cards before the current one, newest first, numbered by their place in the card memory. */
export function historyEntries(cards: MatchCard[], currentIndex: number): HistoryEntry[] {
  const entries: HistoryEntry[] = [];
  for (let index = Math.min(currentIndex, cards.length) - 1; index >= 0; index -= 1) {
    const card = cards[index]!;
    const outcome = card.voted_for === 'draw' ? 'draw' : card.voted ? 'voted' : 'skipped';
    entries.push({ number: index + 1, card, outcome });
  }
  return entries;
}

export const MAX_DOTS = 5;

/**
 * The dots under the history: one per entry, at most five, dot i standing for the i-th entry from the
 * oldest. Returns the highlighted dot, or -1 while a newer entry beyond the five oldest is shown.
 */
export function historyDots(count: number, position: number): { dots: number; active: number } {
  const dots = Math.min(count, MAX_DOTS);
  const fromOldest = count - 1 - position;
  return { dots, active: fromOldest >= 0 && fromOldest < dots ? fromOldest : -1 };
}

/** A position that the shorter history no longer has returns to the newest entry. */
export function clampPosition(position: number, count: number): number {
  return position >= count ? 0 : position;
}
