import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_APP_EXPLORER_CARDMEMORY: '10', PUBLIC_APP_EXPLORER_SAMPLEDURATION: '5' },
}));

import { DECISION_WAIT_MS } from '../session/decider';
import { cards, currentCardIndex } from '../stores/explorerStore';
import { DemoSession, demoMatches } from './demoSession.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function demo() {
  const demoUrl = vi.fn(async (id: string) => ({ data: { url: `http://svc.test/${id}.mp3` } }));
  return new DemoSession({ demoUrl: demoUrl as never, matches: demoMatches('') });
}

/** Votes on the current demo match and lets the next one arrive. */
async function voteOnCurrent(session: DemoSession) {
  session.vote('top');
  await vi.advanceTimersByTimeAsync(DECISION_WAIT_MS + 10);
  const last = get(cards).length - 1;
  currentCardIndex.set(last);
}

test('Escape on the invitation from LOGIN TO EARN only hides it; at the end it starts over', async () => {
  const session = demo();
  await session.start();
  session.invite();
  await session.dismiss();
  expect(session.invitation).toBe(false);
  expect(session.matchNumber).toBe(1);

  await voteOnCurrent(session);
  expect(session.votes).toBe(1);
  for (let n = 2; n <= 4; n += 1) await voteOnCurrent(session);
  expect(session.votes).toBe(4);
  expect(session.invitation).toBe(true);

  // No match is left to go back to: dismissing starts the demo again, as VOTE AGAIN does.
  await session.dismiss();
  expect(session.invitation).toBe(false);
  expect([session.matchNumber, session.votes, session.rewards]).toEqual([1, 0, 0]);
  expect(get(cards)).toHaveLength(1);
});
