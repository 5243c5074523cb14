import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_APP_EXPLORER_CARDMEMORY: '10', PUBLIC_APP_EXPLORER_SAMPLEDURATION: '5' },
}));

import type { RequestResult } from '$core/api/makeRequest';
import type { MatchData, VoteBody } from '../api/explorerApi';
import { formatUnits } from '../format';
import {
  cards,
  currentCardIndex,
  resetExplorer,
  sessionTokens,
  updateCard,
} from '../stores/explorerStore';
import { DECISION_WAIT_MS } from './decider';
import { MatchSession, type SessionDeps } from './matchSession.svelte';

const ok = <T>(data: T): RequestResult<T> => ({ data });
const refused = (status: number): RequestResult<never> => ({ error: { status, body: {} } });

let matches = 0;
function match(): MatchData {
  matches += 1;
  return {
    match_id: `m${matches}`,
    track_a_id: `a${matches}`,
    track_b_id: `b${matches}`,
    track_a_title: `Title A${matches}`,
    track_b_title: `Title B${matches}`,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function fakeDeps() {
  let minted = 0;
  const deps = {
    api: {
      initMatch: vi.fn(async () => ok(match())),
      nextMatch: vi.fn(async () => ok(match())),
      vote: vi.fn(async (_token: string, _body: VoteBody) =>
        ok({ reward: '1500000000000000000' as string | number }),
      ),
      skip: vi.fn(async () => ok({})),
    },
    listeningUrl: vi.fn(async (_token: string, id: string) => ok({ url: `https://cdn/${id}` })),
    token: () => 'jwt',
    voteTokens: {
      prepare: vi.fn(),
      fresh: vi.fn(async (): Promise<string | null> => `token-${++minted}`),
    },
  };
  return deps;
}

let deps: ReturnType<typeof fakeDeps>;
let session: MatchSession;

function newSession() {
  return new MatchSession(deps as unknown as SessionDeps);
}

/** Both samples of the current card heard: voting is offered. */
function unlockCurrent() {
  const index = get(currentCardIndex);
  updateCard(index, get(cards)[index]!.match_id, (card) => {
    card.playerStates.top.sample_was_listened = true;
    card.playerStates.bottom.sample_was_listened = true;
  });
}

async function settle() {
  await vi.advanceTimersByTimeAsync(DECISION_WAIT_MS);
  await vi.runAllTicks();
}

beforeEach(() => {
  vi.useFakeTimers();
  matches = 0;
  deps = fakeDeps();
  resetExplorer();
  session = newSession();
});
afterEach(() => {
  session.stop();
  vi.useRealTimers();
});

describe('a session', () => {
  test('starts with the first match and both listening addresses', async () => {
    await session.start('Rock');
    expect(deps.api.initMatch).toHaveBeenCalledWith('jwt', 'Rock');
    expect(deps.voteTokens.prepare).toHaveBeenCalledTimes(1);
    expect(session.loading).toBe(false);
    expect(get(cards)).toHaveLength(1);
    expect(get(cards)[0]).toMatchObject({
      match_id: 'm1',
      song_a_id: 'a1',
      urls: ['https://cdn/a1', 'https://cdn/b1'],
      title_a: 'Title A1',
    });
  });

  test('the 11th match keeps ten cards, stays at index 9 and reads match 11', async () => {
    await session.start('');
    for (let n = 0; n < 10; n += 1) await session.fetchNext();
    expect(get(cards)).toHaveLength(10);
    expect(get(currentCardIndex)).toBe(9);
    expect(get(cards)[9]!.match_id).toBe('m11');
    expect(get(cards)[0]!.match_id).toBe('m2');
    expect(session.matchNumber).toBe(11);
  });

  const EXPIRY = '2026-06-01T13:00:00Z';
  test.each([
    ['both', { track_a_url: 'https://signed/a', track_b_url: 'https://signed/b' }, []],
    ['only track A', { track_a_url: 'https://signed/a', track_b_url: null }, ['b1']],
    ['none', {}, ['a1', 'b1']],
  ])(
    'a match that carries %s of its sample addresses asks the service only for the others',
    async (_name, carried, asked) => {
      deps.api.initMatch.mockResolvedValueOnce(
        ok({ ...match(), ...carried, urls_expire_at: EXPIRY }),
      );
      await session.start('');
      expect(deps.listeningUrl.mock.calls.map(([, id]) => id)).toEqual(asked);
      const given = carried as { track_a_url?: string | null; track_b_url?: string | null };
      expect(get(cards)[0]).toMatchObject({
        urls: [given.track_a_url ?? 'https://cdn/a1', given.track_b_url ?? 'https://cdn/b1'],
        urls_expire_at: [given.track_a_url ? EXPIRY : null, given.track_b_url ? EXPIRY : null],
      });
      expect(session.loading).toBe(false);
    },
  );

  test.each([
    ['for lack of balance', 402, true],
    ['for another reason', 500, false],
  ])(
    'a listening address refused %s leaves nothing stored; only the balance is said',
    async (_name, status, said) => {
      deps.listeningUrl.mockImplementationOnce(async () => refused(status));
      await session.start('');
      expect(session.loading).toBe(true);
      expect(session.addressRefused).toBe(said);
      expect(get(cards)[0]!.match_id).toBeNull();
    },
  );
});

describe('votes', () => {
  beforeEach(async () => {
    await session.start('');
    unlockCurrent();
  });

  test.each([
    ['twice the same side', ['top', 'top'], 'a1'],
    ['a side, then a draw', ['top', 'draw'], null],
    ['both sides and a draw', ['bottom', 'draw', 'top'], 'a1'],
  ])('%s within the wait sends one decision, the last', async (_name, presses, winner) => {
    for (const press of presses) {
      if (press === 'draw') session.draw();
      else session.vote(press as 'top' | 'bottom');
      await vi.advanceTimersByTimeAsync(200);
    }
    await settle();
    expect(deps.api.vote).toHaveBeenCalledTimes(1);
    expect(deps.api.vote.mock.calls[0]![1].winnerTrackId).toBe(winner);
  });

  test('a decision on its way takes no second one for the same card', async () => {
    const answer = deferred<RequestResult<{ reward: string }>>();
    deps.api.vote.mockImplementationOnce(() => answer.promise);
    session.vote('top');
    await settle();
    session.draw();
    session.vote('bottom');
    await settle();
    expect(deps.api.vote).toHaveBeenCalledTimes(1);
    answer.resolve(ok({ reward: '1000000000000000000' }));
    await settle();
    expect(session.votes).toBe(1);
    expect(get(sessionTokens)).toBe(10n ** 18n);
  });

  test('every vote gets its own token, and three votes in a row are all sent', async () => {
    for (let n = 0; n < 3; n += 1) {
      unlockCurrent();
      session.vote('bottom');
      await settle();
    }
    expect(deps.voteTokens.fresh).toHaveBeenCalledTimes(3);
    expect(deps.api.vote.mock.calls.map(([, body]) => body)).toEqual([
      { recaptchaToken: 'token-1', matchId: 'm1', winnerTrackId: 'b1' },
      { recaptchaToken: 'token-2', matchId: 'm2', winnerTrackId: 'b2' },
      { recaptchaToken: 'token-3', matchId: 'm3', winnerTrackId: 'b3' },
    ]);
    expect(session.votes).toBe(3);
    expect(session.matchNumber).toBe(4);
  });

  test('without a token nothing is sent and the control stays usable', async () => {
    deps.voteTokens.fresh.mockResolvedValueOnce(null);
    session.vote('top');
    await settle();
    expect(deps.api.vote).not.toHaveBeenCalled();
    session.vote('top');
    await settle();
    expect(deps.api.vote).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['as text', '1500000000000000000'],
    ['as a number', 1.5e18],
  ])('a reward of 1.5e18 units %s adds exactly 1.50', async (_name, reward) => {
    deps.api.vote.mockResolvedValueOnce(ok({ reward }));
    session.vote('top');
    await settle();
    expect(get(sessionTokens)).toBe(1_500_000_000_000_000_000n);
    expect(formatUnits(get(sessionTokens))).toBe('1.50');
    expect(get(cards)[0]).toMatchObject({ voted: true, voted_for: 'top' });
  });

  test('a refused vote leaves the card unvoted and can be tried again', async () => {
    deps.api.vote.mockResolvedValueOnce(refused(400));
    session.vote('top');
    await settle();
    expect(get(cards)[0]!.voted).toBe(false);
    expect(session.votes).toBe(0);
    session.vote('top');
    await settle();
    expect(deps.api.vote).toHaveBeenCalledTimes(2);
    expect(get(cards)[0]!.voted).toBe(true);
  });
  const EARLY = 'Both samples must be heard before voting';
  test.each([
    ['too soon after the match', 409, { detail: EARLY }, EARLY],
    [
      'one vote too many this minute',
      429,
      { detail: 'Too many votes. Please slow down.' },
      'Too many votes in a minute. You can vote on this match again within a minute.',
    ],
    ['without a reason', 500, {}, 'Your vote was not counted. Please vote again.'],
  ])(
    'a vote refused %s is said on its match, credits nothing, and the next try clears it',
    async (_name, status, body, said) => {
      deps.api.vote.mockResolvedValueOnce({ error: { status, body } });
      session.vote('top');
      await settle();
      expect(session.refusalOf('m1')).toBe(said);
      expect(session.refusalOf('m2')).toBe('');
      expect(get(cards)).toHaveLength(1);
      expect(get(cards)[0]).toMatchObject({ match_id: 'm1', voted: false, voted_for: 'none' });
      expect(get(sessionTokens)).toBe(0n);
      expect(session.votes).toBe(0);
      expect(deps.api.nextMatch).not.toHaveBeenCalled();

      session.vote('bottom');
      await settle();
      expect(session.refusalOf('m1')).toBe('');
      expect(deps.api.vote.mock.calls.map(([, sent]) => sent.matchId)).toEqual(['m1', 'm1']);
      expect(get(sessionTokens)).toBe(1_500_000_000_000_000_000n);
      expect(session.votes).toBe(1);
    },
  );
});

describe('skips', () => {
  beforeEach(async () => {
    await session.start('');
  });

  test('a refusal for lack of balance raises the dialog and keeps the match', async () => {
    deps.api.skip.mockResolvedValueOnce(refused(402));
    await session.skip();
    expect(session.insufficientBalance).toBe(true);
    expect(deps.api.nextMatch).not.toHaveBeenCalled();
    expect(get(cards)[0]!.match_id).toBe('m1');
  });

  test('a paid skip whose next match failed is not paid again', async () => {
    deps.api.nextMatch.mockResolvedValueOnce(refused(500));
    await session.skip();
    expect(get(cards)).toHaveLength(1);
    await session.skip();
    expect(deps.api.skip).toHaveBeenCalledTimes(1);
    expect(deps.api.nextMatch).toHaveBeenCalledTimes(2);
    expect(get(cards)[1]!.match_id).toBe('m2');
    expect(session.matchNumber).toBe(2);
  });

  test('a voted card moves on without a skip request', async () => {
    updateCard(0, 'm1', (card) => {
      card.voted = true;
      card.voted_for = 'top';
    });
    await session.skip();
    expect(deps.api.skip).not.toHaveBeenCalled();
    expect(deps.api.nextMatch).toHaveBeenCalledTimes(1);
  });
});

describe('late answers', () => {
  test('a first match that arrives after a new session started never enters it', async () => {
    const late = deferred<RequestResult<MatchData>>();
    deps.api.initMatch.mockImplementationOnce(() => late.promise);
    const first = session.start('Old');
    session.stop();
    resetExplorer();
    const second = newSession();
    await second.start('New');
    late.resolve(ok({ match_id: 'late', track_a_id: 'x', track_b_id: 'y' }));
    await first;
    expect(get(cards).map((card) => card.match_id)).toEqual(['m1']);
    second.stop();
  });

  test('a vote answer after the return to the tags adds nothing', async () => {
    await session.start('');
    unlockCurrent();
    const answer = deferred<RequestResult<{ reward: string }>>();
    deps.api.vote.mockImplementationOnce(() => answer.promise);
    session.vote('top');
    await settle();
    session.stop();
    resetExplorer();
    answer.resolve(ok({ reward: '1000000000000000000' }));
    await settle();
    expect(get(sessionTokens)).toBe(0n);
    expect(deps.api.nextMatch).not.toHaveBeenCalled();
  });

  test('a next match that arrives after the session stopped is dropped', async () => {
    await session.start('');
    const late = deferred<RequestResult<MatchData>>();
    deps.api.nextMatch.mockImplementationOnce(() => late.promise);
    const fetching = session.fetchNext();
    session.stop();
    late.resolve(ok(match()));
    await fetching;
    expect(get(cards)).toHaveLength(1);
  });
});
