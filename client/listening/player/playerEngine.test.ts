import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_APP_HEARTBEAT_PERIOD_MS: '1000' } }));

import type { PreparedTrack } from '../api/types';
import type { WebseedUrl } from '../api/types';
import type { RequestResult } from '$core/api/makeRequest';
import type { Session } from '$core/session/userStore';
import {
  clearUpcoming,
  currentTrackId,
  isLoading,
  isPlaying,
  listeningTime,
  moveInQueue,
  playQueue,
  playerHandle,
  playerVolume,
  removeFromQueue,
  setTrackLiked,
  startQueue,
  trackList,
  type PlayQueue,
} from '../stores/enjoyerStore';
import { createTrackListActions } from '../tracks/trackListActions';
import { FakeAudio } from './fakeAudio';
import type { MediaCapabilities, MediaMetadata } from './hostBridge';
import { clearToasts, toasts } from '$core/toast/toastStore';
import { PlayerEngine, type PlayerDeps } from './playerEngine.svelte';
import { LENGTH_POLL_MS, LENGTH_WAIT_MS } from './mediaLength';
import { setCurrentTrack, setListeningTime, setLoading, setPlaying, setQueue } from './playerState';

const NOW = Date.parse('2026-06-01T12:00:00Z');
const minutes = (m: number) => new Date(NOW + m * 60_000).toISOString();

function track(id: string, extra: Partial<PreparedTrack> = {}): PreparedTrack {
  return {
    id,
    title: `Title ${id}`,
    artists: [{ id: `a${id}`, name: `Artist ${id}`, pic_url: null }],
    elo: 1000,
    tags: [],
    duration: '3:00',
    album_id: null,
    album_title: null,
    album_pic_url: `http://cdn.test/${id}.jpg`,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
    ...extra,
  };
}

function queue(...tracks: PreparedTrack[]): PlayQueue {
  return { type: 'album', tracks, currentTrackIndex: 0, id: 'al1' };
}

type Deferred = { resolve: (r: RequestResult<WebseedUrl>) => void };

let elements: FakeAudio[];
let player: PlayerEngine;
let blocked: ReturnType<typeof writable<boolean>>;
let swarm: {
  playFromSwarm: ReturnType<typeof vi.fn>;
  preloadTorrent: ReturnType<typeof vi.fn>;
  forgetTorrents: ReturnType<typeof vi.fn>;
};
let session: ReturnType<typeof writable<Session>>;
let api: {
  getWebseedUrl: ReturnType<typeof vi.fn>;
  likeTrack: ReturnType<typeof vi.fn>;
  unlikeTrack: ReturnType<typeof vi.fn>;
};

const signed = (id: string): RequestResult<WebseedUrl> => ({
  data: { signed_url: `http://svc.test/signed/${id}`, expires_at: minutes(60) },
});

function makePlayer(deps: Partial<PlayerDeps> = {}) {
  player = new PlayerEngine({
    api: api as unknown as PlayerDeps['api'],
    token: () => get(session).jwt ?? '',
    session,
    blocked,
    createAudio: () => {
      const element = new FakeAudio();
      elements.push(element);
      return element as unknown as HTMLAudioElement;
    },
    swarmOn: () => false,
    mediaSourceOk: () => true,
    createSwarm: () => swarm,
    now: () => Date.now(),
    random: Math.random,
    ...deps,
  });
  return player;
}

/** The player's element. */
const audio = () => (player?.element ?? elements[elements.length - 1]!) as unknown as FakeAudio;
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

/** Starts `id` and brings it to Ready. */
async function loadReady(id: string) {
  setCurrentTrack(id);
  await settle();
  audio().canPlay();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  elements = [];
  blocked = writable(false);
  swarm = {
    playFromSwarm: vi.fn(async () => {}),
    preloadTorrent: vi.fn(async () => {}),
    forgetTorrents: vi.fn(),
  };
  session = writable<Session>({ user: { user_id: 1 }, jwt: 'tok' });
  api = {
    getWebseedUrl: vi.fn(async (_t: string, id: string) => signed(id)),
    likeTrack: vi.fn(async () => ({ data: {} })),
    unlikeTrack: vi.fn(async () => ({ data: {} })),
  };
  setCurrentTrack('');
  setQueue(null);
  setPlaying(false);
  setLoading(false);
  setListeningTime(0);
  clearToasts();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  player?.destroy();
  vi.useRealTimers();
});

describe('address expiry', () => {
  test('a recorded address expiring in 4 minutes is replaced, one without expiry is reused', async () => {
    const near = track('1', { audioUrl: 'http://old/1', audio_url_expires_at: minutes(4) });
    const open = track('2', { audio_url: 'http://forever/2' });
    setQueue(queue(near, open));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    expect(audio().src).toBe('http://svc.test/signed/1');
    expect(near).toMatchObject({
      audioUrl: 'http://svc.test/signed/1',
      audio_url: 'http://svc.test/signed/1',
      audioUrlExpiresAt: minutes(60),
      audio_url_expires_at: minutes(60),
    });
    api.getWebseedUrl.mockClear();
    setCurrentTrack('2');
    await settle();
    expect(audio().src).toBe('http://forever/2');
    expect(api.getWebseedUrl).not.toHaveBeenCalledWith('tok', '2');
  });
});

describe('play as one step', () => {
  const inHand = (id: string, expiresInMinutes: number) =>
    track(id, { audioUrl: `http://held/${id}`, audioUrlExpiresAt: minutes(expiresInMinutes) });

  /** What a row's play button does, all in one task: nothing is awaited. */
  function clickPlay(id: string) {
    setCurrentTrack(id);
    void get(playerHandle)!.play();
  }

  test.each([
    ['an address valid for an hour is used in the same task', 60, 'http://held/1', false, 0],
    ['an address inside the expiry margin is asked for again', 4, '', true, 1],
    ['an expired address is asked for again', -1, '', true, 1],
  ])('%s', async (_name, expiresIn, srcInTask, pausedInTask, requests) => {
    setQueue(queue(inHand('1', expiresIn)));
    makePlayer();
    clickPlay('1');
    expect(audio().src).toBe(srcInTask);
    expect(audio().paused).toBe(pausedInTask);
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(requests);
    await settle();
    expect(audio().paused).toBe(false);
    expect(audio().src).toBe(requests ? 'http://svc.test/signed/1' : 'http://held/1');
  });

  test("a screen's list asks for its first shown track's address, so PLAY ALL starts in its task", async () => {
    makePlayer();
    trackList.set([track('1', { is_displayed: false }), track('2'), track('3')]);
    await settle();
    expect(api.getWebseedUrl.mock.calls).toEqual([['tok', '2']]);
    startQueue('album', get(trackList), 1);
    expect([audio().src, audio().paused]).toEqual(['http://svc.test/signed/2', false]);
    // Signed out, nothing is asked.
    session.set({ user: null, jwt: null });
    api.getWebseedUrl.mockClear();
    trackList.set([track('4')]);
    await settle();
    expect(api.getWebseedUrl).not.toHaveBeenCalled();
    trackList.set([]);
  });

  test('a record warmed before any list holds it keeps its answer, so its play starts in its task', async () => {
    makePlayer();
    const ahead = track('5');
    player.warm(ahead);
    await settle();
    expect(ahead.audioUrl).toBe('http://svc.test/signed/5');
    startQueue('collection', [ahead], 0);
    expect([audio().src, audio().paused]).toEqual(['http://svc.test/signed/5', false]);
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(1);
  });

  test('the next track with its address prefetched starts in the task of the Next button', async () => {
    setQueue(queue(track('1'), inHand('2', 60)));
    makePlayer();
    await loadReady('1');
    await player.play();
    player.nextButton();
    expect(get(currentTrackId)).toBe('2');
    expect(audio().src).toBe('http://held/2');
    expect(audio().paused).toBe(false);
  });

  test('blocked: nothing starts early, the dialog shows at Ready', async () => {
    setQueue(queue(track('1'), inHand('2', 60)));
    makePlayer();
    await loadReady('1');
    await player.play();
    blocked.set(true);
    setCurrentTrack('2');
    expect(audio().paused).toBe(true);
    audio().canPlay();
    expect(audio().paused).toBe(true);
    expect(player.balanceDialog).toBe(true);
  });

  test('a pause between the early start and Ready is kept', async () => {
    setQueue(queue(inHand('1', 60)));
    makePlayer();
    clickPlay('1');
    expect(audio().paused).toBe(false);
    player.togglePlay();
    expect(get(isPlaying)).toBe(false);
    // The pause aborts the start still waiting for data, as an element does.
    await settle();
    audio().canPlay();
    expect(audio().paused).toBe(true);
    expect(get(isPlaying)).toBe(false);
    expect(player.transportDisabled).toBe(false);
  });

  test('a refused early start is tried again at Ready', async () => {
    setQueue(queue(inHand('1', 60)));
    makePlayer();
    const refused = Object.assign(new Error('not allowed'), { name: 'NotAllowedError' });
    elements.length = 0;
    setCurrentTrack('1');
    audio().refuse = refused;
    void player.play();
    await settle();
    expect(audio().paused).toBe(true);
    audio().canPlay();
    expect(audio().paused).toBe(false);
  });

  test('listening time counts from the first sound, not from the early start', async () => {
    setQueue(queue(inHand('1', 60)));
    makePlayer();
    clickPlay('1');
    audio().run(3);
    expect(get(listeningTime)).toBe(0);
    audio().canPlay();
    audio().run(2);
    expect(get(listeningTime)).toBe(2);
  });

  test('a row pointed at gets its address once; the play request joins that request', async () => {
    let answer!: Deferred['resolve'];
    api.getWebseedUrl.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    const row = track('1');
    trackList.set([row]);
    makePlayer();
    const warm = get(playerHandle)!.warm!;
    warm(row);
    warm(row);
    setQueue(queue(row));
    clickPlay('1');
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(1);
    answer(signed('1'));
    await settle();
    expect(audio().src).toBe('http://svc.test/signed/1');
    expect(audio().paused).toBe(false);
    expect(row.audioUrl).toBe('http://svc.test/signed/1');
    // In hand now: pointing at it again asks for nothing.
    warm(row);
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(1);
    trackList.set([]);
  });

  test.each([
    ['signed out', () => session.set({ user: null, jwt: null })],
    ['blocked', () => blocked.set(true)],
  ])('%s: pointing at a row asks for nothing', (_name, state) => {
    const row = track('1');
    makePlayer();
    state();
    get(playerHandle)!.warm!(row);
    expect(api.getWebseedUrl).not.toHaveBeenCalled();
  });

  test('an address asked for ahead that answers after a sign-out is not kept', async () => {
    let answer!: Deferred['resolve'];
    api.getWebseedUrl.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    const row = track('1');
    trackList.set([row]);
    makePlayer();
    get(playerHandle)!.warm!(row);
    session.set({ user: null, jwt: null });
    answer(signed('1'));
    await settle();
    expect(row.audioUrl).toBeUndefined();
    trackList.set([]);
  });

  test('an answer for a track the user has left does not reach the element', async () => {
    let answer!: Deferred['resolve'];
    api.getWebseedUrl.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    setQueue(queue(track('1'), inHand('2', 60)));
    makePlayer();
    clickPlay('1');
    clickPlay('2');
    expect(audio().src).toBe('http://held/2');
    answer(signed('1'));
    await settle();
    expect(audio().src).toBe('http://held/2');
    expect(elements.filter((e) => e.src === 'http://svc.test/signed/1')).toEqual([]);
  });
});

describe('nothing is loaded ahead into an element', () => {
  // An element that sat loaded and paused starts its sound in the desktop engine as much later as
  // it sat: the next track is loaded into a fresh element when it is chosen, its address in hand.
  test.each([
    ['a row pointed at', false],
    ['the next track in order', true],
  ])(
    '%s gets its address ahead, and the element loads it at the choice',
    async (_name, fromQueue) => {
      setQueue(queue(track('1'), track('2')));
      makePlayer();
      await loadReady('1');
      await player.play();
      audio().fire('playing');
      if (!fromQueue) player.warm(get(playQueue)!.tracks[1]!);
      await settle();
      expect(api.getWebseedUrl).toHaveBeenCalledWith('tok', '2');
      audio().run(3);
      player.nextButton();
      // The player's one element switches to it; nothing else was loaded.
      expect(elements).toHaveLength(1);
      expect([audio().src, audio().paused]).toEqual(['http://svc.test/signed/2', false]);
    },
  );
});

describe('a track that sat loaded is loaded again when it is played', () => {
  // The desktop engine starts the sound of an element that sat loaded, never asked to play, about
  // as much later as it sat (seconds after a restore), while it says "playing" at once; given its
  // address again it starts as a fresh one does.
  async function cued(at: number) {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    setCurrentTrack('1');
    if (at) player.startAt(at);
    await settle();
    audio().metadata(200);
    audio().canPlay(200);
    await vi.advanceTimersByTimeAsync(5000);
    expect([audio().currentTime, audio().paused]).toEqual([at, true]);
    return audio();
  }

  test.each([
    ['from its start: at once, in the task of the request', 0, false],
    ['from where it was put back: once the length is known again', 30, true],
  ])('%s', async (_name, at, waitsForLength) => {
    const element = await cued(at);
    const loads = element.loads;
    void player.play();
    expect(element.loads).toBe(loads + 1);
    expect(element.src).toBe('http://svc.test/signed/1');
    expect(element.paused).toBe(waitsForLength);
    if (waitsForLength) {
      expect(get(isLoading)).toBe(true);
      element.metadata(200);
      expect([element.currentTime, element.paused]).toEqual([30, false]);
    }
    element.canPlay(200);
    await settle();
    expect([get(isPlaying), get(isLoading)]).toEqual([true, false]);
    // Started once, it is no longer cued: a pause and Play resume it without a load.
    player.pause();
    await vi.advanceTimersByTimeAsync(5000);
    void player.play();
    expect([element.loads, element.paused]).toEqual([loads + 1, false]);
  });

  test('a pause before the length is known keeps it stopped where it was', async () => {
    const element = await cued(30);
    void player.play();
    player.pause();
    element.metadata(200);
    await vi.advanceTimersByTimeAsync(5000);
    expect([element.paused, get(isPlaying), get(isLoading)]).toEqual([true, false, false]);
  });

  test('without a length it starts from its start rather than not at all', async () => {
    const element = await cued(30);
    void player.play();
    element.metadata(0);
    await vi.advanceTimersByTimeAsync(LENGTH_WAIT_MS);
    expect([element.currentTime, element.paused]).toEqual([0, false]);
  });
});

describe('loading', () => {
  test('a slow address for A resolved after B was chosen never reaches an element', async () => {
    const pending: Record<string, Deferred> = {};
    api.getWebseedUrl.mockImplementation(
      (_t: string, id: string) => new Promise((resolve) => (pending[id] = { resolve })),
    );
    setQueue(queue(track('A'), track('B')));
    makePlayer();
    setCurrentTrack('A');
    await settle();
    setCurrentTrack('B');
    await settle();
    pending.B!.resolve(signed('B'));
    await settle();
    pending.A!.resolve(signed('A'));
    await settle();
    expect(elements.map((e) => e.src).filter(Boolean)).toEqual(['http://svc.test/signed/B']);
    expect(audio().src).toBe('http://svc.test/signed/B');
  });

  test('one element for every load: it is emptied first, and the earlier load no longer acts', async () => {
    let answer!: Deferred['resolve'];
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    const element = audio();
    api.getWebseedUrl.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    setCurrentTrack('2');
    expect([audio(), element.src]).toEqual([element, '']);
    // Whatever the first track's load still had coming readies nothing.
    element.canPlay();
    expect(player.transportDisabled).toBe(true);
    answer(signed('2'));
    await settle();
    element.canPlay();
    expect([element.src, player.transportDisabled, elements.length]).toEqual([
      'http://svc.test/signed/2',
      false,
      1,
    ]);
  });

  test('an element the swarm gave a media source gives its address up when the player moves on', async () => {
    const revoke = vi.fn();
    const original = URL.revokeObjectURL;
    URL.revokeObjectURL = revoke;
    try {
      api.getWebseedUrl.mockResolvedValueOnce({ error: { status: 500, body: {} } });
      setQueue(queue(track('1'), track('2'), track('3')));
      makePlayer({ swarmOn: () => true });
      setCurrentTrack('1');
      await settle();
      expect(swarm.playFromSwarm).toHaveBeenCalledWith('1', expect.any(Number));
      // As the swarm's renderer does: the element plays a media source by its address.
      const first = audio();
      first.src = 'blob:app://app/0b6d5c1e';
      first.canPlay();
      setCurrentTrack('2');
      await settle();
      expect(revoke.mock.calls).toEqual([['blob:app://app/0b6d5c1e']]);
      expect(first.src).toBe('http://svc.test/signed/2');
      // A signed address is the service's, not a registered one.
      audio().canPlay();
      setCurrentTrack('3');
      await settle();
      expect(revoke).toHaveBeenCalledTimes(1);
    } finally {
      URL.revokeObjectURL = original;
    }
  });

  test('before any play request a track loads but stays stopped; afterwards a new track starts by itself', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    await loadReady('1');
    expect(player.transportDisabled).toBe(false);
    expect(audio().paused).toBe(true);
    expect(get(isLoading)).toBe(false);
    await get(playerHandle)!.play();
    expect(audio().paused).toBe(false);
    await loadReady('2');
    expect(audio().paused).toBe(false);
    expect(get(isPlaying)).toBe(true);
  });

  test('a play request once the address is on the element starts it at once; Ready enables the controls', async () => {
    setQueue(queue(track('1')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    await player.play();
    expect(audio().paused).toBe(false);
    expect(get(isLoading)).toBe(true);
    expect(player.transportDisabled).toBe(true);
    audio().canPlay();
    expect(audio().paused).toBe(false);
    expect(get(isLoading)).toBe(false);
    expect(player.transportDisabled).toBe(false);
  });

  test('a play request before the address has come waits for it and for Ready', async () => {
    let answer!: Deferred['resolve'];
    api.getWebseedUrl.mockImplementationOnce(() => new Promise((done) => (answer = done)));
    setQueue(queue(track('1')));
    makePlayer();
    setCurrentTrack('1');
    await player.play();
    expect(audio().paused).toBe(true);
    answer(signed('1'));
    await settle();
    expect(audio().src).toBe('http://svc.test/signed/1');
    expect(audio().paused).toBe(false);
    audio().canPlay();
    expect(get(isLoading)).toBe(false);
  });

  test('without an address and without the swarm the load stops, says so, and Play tries again', async () => {
    api.getWebseedUrl.mockRejectedValue(new TypeError('offline'));
    setQueue(queue(track('1')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    expect(get(isLoading)).toBe(false);
    expect(player.transportDisabled).toBe(false);
    expect(console.log).toHaveBeenCalledWith('No playable audio URL available for track:', '1');
    expect(get(toasts)[0]).toMatchObject({
      type: 'error',
      message: '“Title 1” could not be played.',
    });
    api.getWebseedUrl.mockResolvedValue(signed('1'));
    void player.play();
    await settle();
    expect(audio().src).toBe('http://svc.test/signed/1');
    audio().canPlay();
    await settle();
    expect(audio().paused).toBe(false);
  });
});

describe('prefetch waits for "playing"', () => {
  const asked = () => api.getWebseedUrl.mock.calls.map((c) => c[1]);
  const preloaded = () => swarm.preloadTorrent.mock.calls.map((c) => c[0]);

  test.each([
    ['direct: the track and the next two torrents', true, ['1', '2', '3']],
    ['swarm: the next two torrents', false, ['2', '3']],
  ])('%s, once', async (_name, direct, torrents) => {
    if (!direct) api.getWebseedUrl.mockResolvedValueOnce({ error: { status: 500, body: {} } });
    setQueue(queue(track('1'), track('2'), track('3'), track('4')));
    makePlayer({ swarmOn: () => true });
    setCurrentTrack('1');
    await settle();
    expect(swarm.playFromSwarm).toHaveBeenCalledTimes(direct ? 0 : 1);
    if (direct) audio().canPlay();
    await settle();
    expect(asked()).toEqual(['1']);
    expect(preloaded()).toEqual([]);

    // A stall and a pause end in "playing" again: the work is done once.
    audio().fire('playing');
    audio().fire('playing');
    await settle();
    expect(asked()).toEqual(['1', '2', '3']);
    expect(preloaded()).toEqual(torrents);
  });

  test('the track before has its address asked for too, so Previous starts in its task', async () => {
    setQueue(queue(track('1'), track('2'), track('3')));
    makePlayer();
    await loadReady('2');
    await player.play();
    audio().fire('playing');
    await settle();
    expect(asked()).toEqual(['2', '3', '1']);
    audio().run(1);
    player.previousButton();
    expect([get(currentTrackId), audio().src, audio().paused]).toEqual([
      '1',
      'http://svc.test/signed/1',
      false,
    ]);
  });

  test('a play request starts the work only once the element plays', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    await player.play();
    expect(asked()).toEqual(['1']);
    audio().canPlay();
    await settle();
    expect(audio().paused).toBe(false);
    expect(asked()).toEqual(['1', '2']);
  });

  test.each([
    ['another track is chosen', () => setCurrentTrack('5')],
    ['the user signs out', () => session.set({ user: null, jwt: null })],
  ])('a load left before "playing" prefetches nothing: %s', async (_name, leave) => {
    setQueue(queue(track('1'), track('2'), track('3'), track('4'), track('5')));
    makePlayer({ swarmOn: () => true });
    setCurrentTrack('1');
    await settle();
    const left = audio();
    left.canPlay();
    leave();
    await settle();
    left.fire('playing');
    audio().fire('playing');
    await settle();
    expect(asked().filter((id) => id === '2' || id === '3')).toEqual([]);
    expect(preloaded().filter((id) => id !== '5')).toEqual([]);
  });
});

describe('queue rules', () => {
  async function started(tracks: string[], at: string) {
    setQueue(queue(...tracks.map((id) => track(id))));
    makePlayer();
    await loadReady(at);
    await player.play();
  }

  test('previous: restart after 5 s, go back within 5 s, nothing on the first track', async () => {
    await started(['1', '2'], '2');
    audio().currentTime = 6;
    player.previousButton();
    expect(audio().currentTime).toBe(0);
    expect(get(currentTrackId)).toBe('2');
    vi.advanceTimersByTime(200);
    audio().currentTime = 5;
    player.previousButton();
    expect(get(currentTrackId)).toBe('1');
    await settle();
    audio().canPlay();
    vi.advanceTimersByTime(200);
    audio().currentTime = 3;
    player.previousButton();
    expect(get(currentTrackId)).toBe('1');
    expect(audio().currentTime).toBe(3);
  });

  test('repeat cycles off, one, all, off', () => {
    makePlayer();
    const seen = [player.repeat];
    for (let i = 0; i < 3; i++) {
      player.cycleRepeat();
      vi.advanceTimersByTime(200);
      seen.push(player.repeat);
    }
    expect(seen).toEqual(['off', 'one', 'all', 'off']);
  });

  test.each([false, true])(
    'repeat-one restarts the same track at 0 and keeps counting listening time (desktop engine: %s)',
    async (desktop) => {
      await started(['1', '2'], '1');
      const element = audio();
      element.desktop = desktop;
      element.seekEvents = true;
      player.repeat = 'one';
      element.run(3);
      expect(get(listeningTime)).toBe(3);
      element.currentTime = 199;
      element.run(2);
      await settle();
      expect(audio()).toBe(element);
      expect([element.currentTime, element.paused, get(isPlaying)]).toEqual([1, false, true]);
      expect(get(currentTrackId)).toBe('1');
      expect(get(listeningTime)).toBe(5);
    },
  );

  test('end of the queue: stays on the last track without repeat-all, wraps with it', async () => {
    await started(['1', '2'], '2');
    vi.advanceTimersByTime(2000);
    audio().fire('ended');
    expect(get(currentTrackId)).toBe('2');
    expect(get(listeningTime)).toBe(0);
    player.repeat = 'all';
    vi.advanceTimersByTime(200);
    audio().fire('ended');
    expect(get(currentTrackId)).toBe('1');
  });

  test('a track end advances and the next track starts by itself', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    await loadReady('1');
    audio().fire('ended');
    expect(get(currentTrackId)).toBe('2');
    await settle();
    audio().canPlay();
    expect(audio().paused).toBe(false);
  });

  test.each([0, 0.3, 0.5, 0.74, 0.9999])(
    'shuffle never draws the current position (random %f)',
    async (r) => {
      setQueue(queue(track('1'), track('2'), track('3'), track('4')));
      makePlayer({ random: () => r });
      player.shuffle = true;
      await loadReady('3');
      player.nextButton();
      expect(['1', '2', '4']).toContain(get(currentTrackId));
    },
  );

  test('shuffle over a single track does not loop and leaves it current', async () => {
    await started(['1'], '1');
    player.shuffle = true;
    player.nextButton();
    expect(get(currentTrackId)).toBe('1');
  });

  test('edits of the queue keep the current track playing; next and previous follow the edits', async () => {
    await started(['1', '2', '3', '4', '5'], '2');
    const element = audio();
    moveInQueue(1, 3);
    expect(player.position).toBe(3);
    removeFromQueue(4);
    expect(audio()).toBe(element);
    expect(element.paused).toBe(false);
    expect(get(currentTrackId)).toBe('2');
    vi.advanceTimersByTime(200);
    player.previousButton();
    expect(get(currentTrackId)).toBe('4');
    await settle();
    audio().canPlay();
    vi.advanceTimersByTime(200);
    player.nextButton();
    expect(get(currentTrackId)).toBe('2');
    await settle();
    audio().canPlay();
    clearUpcoming();
    vi.advanceTimersByTime(200);
    audio().fire('ended');
    expect(get(currentTrackId)).toBe('2');
  });

  test.each([0, 0.5, 0.9999])(
    'shuffle draws only from what the edited queue still holds (random %f)',
    async (r) => {
      setQueue(queue(track('1'), track('2'), track('3'), track('4')));
      makePlayer({ random: () => r });
      player.shuffle = true;
      await loadReady('2');
      removeFromQueue(0);
      clearUpcoming();
      removeFromQueue(3);
      setQueue(
        get(playQueue) && { ...get(playQueue)!, tracks: [...get(playQueue)!.tracks, track('9')] },
      );
      player.nextButton();
      expect(get(currentTrackId)).toBe('9');
    },
  );

  test('a search queue of one track: next leaves the track unchanged', async () => {
    await started(['1'], '1');
    player.nextButton();
    expect(get(currentTrackId)).toBe('1');
  });

  test('next and previous are ignored until the track is ready', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    player.nextButton();
    expect(get(currentTrackId)).toBe('1');
  });
});

describe('seeking', () => {
  test('once a drag is released the bar follows the element again, also on later tracks', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    await loadReady('1');
    // A burst: the second value waits for the end of the throttle window, after the release.
    player.seek(10);
    player.seek(50);
    player.endSeek();
    vi.advanceTimersByTime(200);
    expect(audio().currentTime).toBe(100);
    audio().currentTime = 120;
    audio().fire('timeupdate');
    expect([player.seekPosition, player.elapsed]).toEqual([60, '02:00']);

    // A drag that never saw its release does not freeze the next track.
    player.seek(30);
    await loadReady('2');
    audio().currentTime = 50;
    audio().fire('timeupdate');
    expect([player.seekPosition, player.elapsed]).toEqual([25, '00:50']);
  });

  test('a start position waits for the length, stays paused, and is dropped by a newer load', async () => {
    setQueue(queue(track('1'), track('2'), track('3')));
    makePlayer();
    setCurrentTrack('1');
    player.startAt(250);
    const first = audio();
    first.metadata(200);
    // Past the end it stops at the end.
    expect([first.currentTime, player.seekPosition, first.paused]).toEqual([200, 100, true]);

    // A length that comes after the metadata: no seek before it (the engine would clamp it to 0).
    setCurrentTrack('2');
    player.startAt(30);
    const stream = audio();
    stream.metadata(0);
    expect([stream.currentTime, player.elapsed]).toEqual([0, '00:00']);
    stream.duration = 300;
    stream.fire('durationchange');
    expect([stream.currentTime, player.elapsed, player.seekPosition]).toEqual([30, '00:30', 10]);

    setCurrentTrack('3');
    player.startAt(30);
    const second = audio();
    setCurrentTrack('1');
    second.metadata(200);
    expect(second.currentTime).toBe(0);
  });

  test('a start position finds a length the element learnt without telling, and waits on for one', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    setCurrentTrack('1');
    player.startAt(30);
    await settle();
    const silent = audio();
    silent.metadata(0);
    silent.duration = 120;
    await vi.advanceTimersByTimeAsync(LENGTH_POLL_MS);
    expect([silent.currentTime, player.seekPosition]).toEqual([30, 25]);

    // No length within the looking time: still no blind seek, and a later event places it.
    setCurrentTrack('2');
    player.startAt(30);
    await settle();
    const late = audio();
    late.metadata();
    await vi.advanceTimersByTimeAsync(LENGTH_WAIT_MS * 2);
    expect(late.currentTime).toBe(0);
    late.duration = 60;
    late.fire('progress');
    expect(late.currentTime).toBe(30);
  });
});

describe('blocked listener', () => {
  test.each([
    ['play', () => player.play()],
    ['next', () => player.nextButton()],
    ['previous', () => player.previousButton()],
  ])('%s shows the dialog instead of acting', async (name, act) => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    await loadReady('1');
    await player.play();
    audio().currentTime = 10;
    blocked.set(true);
    await act();
    expect(player.balanceDialog).toBe(true);
    expect(get(currentTrackId)).toBe('1');
    expect(audio().currentTime).toBe(10);
    if (name !== 'play') expect(audio().paused).toBe(true);
  });

  test('a track that becomes ready while blocked does not start, although playback was asked for', async () => {
    setQueue(queue(track('1'), track('2')));
    makePlayer();
    await loadReady('1');
    await player.play();
    blocked.set(true);
    // A screen sets the next track (PLAY ALL, a shared link): the load goes on, the start does not.
    await loadReady('2');
    expect(audio().paused).toBe(true);
    expect(get(isPlaying)).toBe(false);
    expect(get(isLoading)).toBe(false);
    expect(player.balanceDialog).toBe(true);
  });
});

describe('sign-out', () => {
  test('pauses, forgets every recorded address and torrent, and the next user gets fresh ones', async () => {
    const records = [track('1'), track('2'), track('3')];
    setQueue(queue(...records));
    trackList.set(records);
    makePlayer({ swarmOn: () => true });
    await loadReady('1');
    await player.play();
    expect(records.map((r) => r.audioUrl)).toEqual(
      records.map((r) => `http://svc.test/signed/${r.id}`),
    );
    const first = audio();

    session.set({ user: null, jwt: null });
    expect(first.paused).toBe(true);
    expect(get(isPlaying)).toBe(false);
    expect(first.src).toBe('');
    for (const record of [...get(playQueue)!.tracks, ...get(trackList)]) {
      expect([record.audioUrl, record.audio_url, record.audio_url_expires_at]).toEqual([
        undefined,
        undefined,
        undefined,
      ]);
    }
    expect(swarm.forgetTorrents).toHaveBeenCalled();

    session.set({ user: { user_id: 2 }, jwt: 'tok2' });
    api.getWebseedUrl.mockClear();
    api.getWebseedUrl.mockImplementation(async (_t: string, id: string) => ({
      data: { signed_url: `http://svc.test/signed2/${id}`, expires_at: minutes(60) },
    }));
    // The same row again: the track is still current, so only the play request comes.
    await player.play();
    await settle();
    expect(api.getWebseedUrl).toHaveBeenCalledWith('tok2', '1');
    expect(audio().src).toBe('http://svc.test/signed2/1');
    audio().canPlay();
    expect(audio().paused).toBe(false);
  });

  test('an address asked for before the sign-out is not kept for the next user', async () => {
    let answer: (r: RequestResult<WebseedUrl>) => void = () => {};
    const record = track('1');
    setQueue(queue(record));
    api.getWebseedUrl.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    session.set({ user: null, jwt: null });
    answer(signed('1'));
    await settle();
    expect(record.audioUrl).toBeUndefined();
    expect(audio().src).toBe('');
  });
});

describe('address refresh on element errors', () => {
  test.each([
    ['with its metadata', 200, null],
    ['after the metadata', 0, 'canplaythrough'],
    ['never', 0, 'timeout'],
  ])(
    'a fresh address resumes at the same time, its length known %s',
    async (_n, atMetadata, then) => {
      setQueue(queue(track('1')));
      makePlayer();
      await loadReady('1');
      await player.play();
      const element = audio();
      element.currentTime = 42;
      api.getWebseedUrl.mockResolvedValueOnce({
        data: { signed_url: 'http://svc.test/fresh/1', expires_at: minutes(60) },
      });
      element.fire('error');
      await settle();
      expect(element.src).toBe('http://svc.test/fresh/1');
      element.currentTime = 0;
      element.paused = true;
      element.metadata(atMetadata);
      await settle();
      if (then === 'canplaythrough') {
        // No seek and no sound before the length: the seek would land at 0.
        expect([element.currentTime, element.paused]).toEqual([0, true]);
        element.duration = 200;
        element.fire('canplaythrough');
        await settle();
      } else if (then === 'timeout') {
        await vi.advanceTimersByTimeAsync(LENGTH_WAIT_MS);
      }
      expect(element.currentTime).toBe(then === 'timeout' ? 0 : 42);
      expect(element.paused).toBe(false);
      expect(get(isLoading)).toBe(false);
    },
  );

  test.each([
    ['answer', false],
    ['metadata', true],
  ])(
    "a refresh of A whose %s comes after B started loading leaves B's loading mark",
    async (_n, answeredFirst) => {
      const pending: Record<string, Deferred> = {};
      setQueue(queue(track('A'), track('B')));
      makePlayer();
      await loadReady('A');
      await player.play();
      api.getWebseedUrl.mockImplementation(
        (_t: string, id: string) => new Promise((resolve) => (pending[id] = { resolve })),
      );
      const old = audio();
      old.fire('error');
      await settle();
      if (answeredFirst) {
        pending.A!.resolve(signed('A'));
        await settle();
      }
      setCurrentTrack('B');
      await settle();
      expect(get(isLoading)).toBe(true);
      if (answeredFirst) old.fire('loadedmetadata');
      else pending.A!.resolve(signed('A'));
      await settle();
      expect(get(isLoading)).toBe(true);
    },
  );

  test('without a fresh address the track is given up and said so, without a loop', async () => {
    setQueue(queue(track('1')));
    makePlayer();
    await loadReady('1');
    api.getWebseedUrl.mockClear();
    api.getWebseedUrl.mockResolvedValue({ error: { status: 503, body: {} } });
    audio().fire('error');
    await settle();
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(1);
    audio().fire('error');
    await settle();
    expect(api.getWebseedUrl).toHaveBeenCalledTimes(1);
    expect(get(isLoading)).toBe(false);
    expect(get(toasts)[0]?.message).toBe('“Title 1” could not be played.');
  });

  test.each([
    [
      'the next track plays',
      ['1', '2'],
      '2',
      '“Title 1” could not be played. Playing the next track.',
    ],
    ['at the end of the queue it stops', ['2', '1'], '1', '“Title 1” could not be played.'],
  ])('a file that fails again with a fresh address: %s', async (_name, order, after, message) => {
    setQueue(queue(...order.map((id) => track(id))));
    makePlayer();
    await loadReady('1');
    await player.play();
    audio().fire('error');
    await settle();
    audio().fire('error');
    await settle();
    expect(get(toasts)[0]?.message).toBe(message);
    expect(get(currentTrackId)).toBe(after);
    // Stopped, the transport stays usable; going on, the next track loads.
    expect([get(isLoading), player.transportDisabled]).toEqual(
      after === '2' ? [true, true] : [false, false],
    );
    if (after === '2') {
      audio().canPlay();
      await settle();
      expect(audio().paused).toBe(false);
    }
  });

  test('a whole queue that cannot play stops after one round, not in a loop', async () => {
    api.getWebseedUrl.mockResolvedValue({ error: { status: 404, body: {} } });
    setQueue(queue(track('1'), track('2'), track('3')));
    player = makePlayer();
    player.repeat = 'all';
    setCurrentTrack('1');
    void player.play();
    for (let i = 0; i < 10; i++) await settle();
    expect(get(toasts).map((t) => t.message)).toEqual([
      '“Title 3” could not be played.',
      '“Title 2” could not be played. Playing the next track.',
      '“Title 1” could not be played. Playing the next track.',
    ]);
    expect(get(currentTrackId)).toBe('3');
  });
});

describe('controls', () => {
  test('like flips the record and the button; an error changes nothing', async () => {
    setQueue(queue(track('1', { isLiked: false })));
    const record = () => get(playQueue)!.tracks[0]!;
    makePlayer();
    await loadReady('1');
    player.toggleLike();
    await settle();
    expect(api.likeTrack).toHaveBeenCalledWith('tok', '1');
    expect(record().isLiked).toBe(true);
    expect(player.liked).toBe(true);
    vi.advanceTimersByTime(300);
    api.unlikeTrack.mockResolvedValueOnce({ error: { status: 500, body: {} } });
    player.toggleLike();
    await settle();
    expect(record().isLiked).toBe(true);
    expect(player.liked).toBe(true);
  });

  test('wheel over the volume area moves by 5 and unmutes, but not while disabled', async () => {
    setQueue(queue(track('1')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    expect(player.wheel(-100)).toBe(false);
    audio().canPlay();
    audio().muted = true;
    expect(player.wheel(-100)).toBe(true);
    expect(audio().volume).toBeCloseTo(0.55);
    expect(audio().muted).toBe(false);
  });
});

describe('liked state', () => {
  test('a like in a row shows in the player, and one in the player shows in the row', async () => {
    trackList.set([track('1', { isLiked: false }), track('2')]);
    const actions = createTrackListActions(
      {
        token: () => 'tok',
        signedIn: () => true,
        blocked,
        showLogin: () => {},
        showInsufficientBalance: () => {},
        api: { ...api, getMyPlaylists: vi.fn(async () => ({ data: [] })) } as never,
      },
      () => ({ name: 'album', value: 'al1' }),
    );
    makePlayer();
    actions.playRow(0);
    await settle();
    audio().canPlay();
    expect(player.liked).toBe(false);
    await actions.setLiked(0, true);
    expect(player.liked).toBe(true);
    player.toggleLike();
    await settle();
    expect(api.unlikeTrack).toHaveBeenCalledWith('tok', '1');
    expect(player.liked).toBe(false);
    expect(get(trackList)[0]!.isLiked).toBe(false);
    expect(get(playQueue)!.tracks[0]!.isLiked).toBe(false);
  });

  test('a like while the address is on its way keeps the address on the queue record', async () => {
    let answer: (r: RequestResult<WebseedUrl>) => void = () => {};
    api.getWebseedUrl.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    setQueue(queue(track('1')));
    makePlayer();
    setCurrentTrack('1');
    await settle();
    setTrackLiked('1', true);
    answer(signed('1'));
    await settle();
    expect(get(playQueue)!.tracks[0]).toMatchObject({
      isLiked: true,
      audioUrl: 'http://svc.test/signed/1',
    });
  });
});

describe('host bridge from the player', () => {
  test('a load reports the track; play and pause events report the state; keys act', async () => {
    const invoke = vi.fn(async () => null);
    const listeners = new Map<string, () => void>();
    window.__BRENNAVOX__ = {
      invoke,
      listen: (event, cb) => {
        listeners.set(event, cb as () => void);
        return () => listeners.delete(event);
      },
    };
    try {
      setQueue(queue(track('1'), track('2')));
      makePlayer();
      await loadReady('1');
      expect(invoke).toHaveBeenCalledWith('update_media_metadata', {
        trackId: '1',
        title: 'Title 1',
        artist: 'Artist 1',
        artists: ['Artist 1'],
        coverUrl: 'http://cdn.test/1.jpg',
        isPlaying: false,
      });
      listeners.get('smtc-toggle')!();
      await settle();
      expect(audio().paused).toBe(false);
      expect(invoke).toHaveBeenCalledWith('set_playback_state', { isPlaying: true });
      listeners.get('smtc-next')!();
      expect(get(currentTrackId)).toBe('2');
      player.destroy();
      expect(listeners.size).toBe(0);
    } finally {
      delete window.__BRENNAVOX__;
    }
  });

  test('an early start is "Playing" for the system controls only from the first sound, when Next works', async () => {
    const invoke = vi.fn(async (..._args: unknown[]) => null);
    const listeners = new Map<string, () => void>();
    window.__BRENNAVOX__ = {
      invoke,
      listen: (event, cb) => {
        listeners.set(event, cb as () => void);
        return () => listeners.delete(event);
      },
    };
    const told = () =>
      invoke.mock.calls
        .filter(([c]) => c === 'set_playback_state' || c === 'set_playback_position')
        .map(([, a]) => (a as { isPlaying: boolean }).isPlaying);
    try {
      setQueue(
        queue(
          track('1', { audioUrl: 'http://held/1', audioUrlExpiresAt: minutes(60) }),
          track('2'),
        ),
      );
      makePlayer();
      setCurrentTrack('1');
      void player.play();
      expect(audio().paused).toBe(false);
      expect(told()).not.toContain(true);
      audio().canPlay();
      expect(told().at(-1)).toBe(true);
      listeners.get('smtc-next')!();
      expect(get(currentTrackId)).toBe('2');
    } finally {
      delete window.__BRENNAVOX__;
    }
  });

  test('the length reaches the system controls once known, whichever event brings it first', async () => {
    const invoke = vi.fn(async (..._args: unknown[]) => null);
    window.__BRENNAVOX__ = { invoke, listen: () => () => {} };
    const lengths = () =>
      invoke.mock.calls
        .filter(([c]) => c === 'update_media_metadata')
        .map(([, a]) => (a as { durationMs?: number }).durationMs);
    try {
      setQueue(queue(track('1')));
      makePlayer();
      await loadReady('1');
      const element = audio();
      // The stream's length is unknown when its first duration change comes, and known later
      // without another one.
      element.duration = Infinity;
      element.fire('durationchange');
      expect(lengths().filter(Boolean)).toEqual([]);
      element.duration = 71.1;
      element.fire('timeupdate');
      element.fire('timeupdate');
      element.fire('play');
      expect(lengths().filter(Boolean)).toEqual([71100]);
    } finally {
      delete window.__BRENNAVOX__;
    }
  });

  test('the system controls see length, position and volume, and their seeks and volume act', async () => {
    const invoke = vi.fn(async (..._args: unknown[]) => null);
    const listeners = new Map<string, (message: unknown) => void>();
    window.__BRENNAVOX__ = {
      invoke,
      listen: (event, cb) => {
        listeners.set(event, cb);
        return () => listeners.delete(event);
      },
    };
    const request = (event: string, payload: unknown) => listeners.get(event)!({ event, payload });
    const sent = (command: string) =>
      invoke.mock.calls.filter(([c]) => c === command).map(([, a]) => a);
    try {
      setQueue(queue(track('1'), track('2')));
      makePlayer();
      await loadReady('1');
      // A fresh element is at the start of the track.
      expect(sent('set_playback_position').at(-1)).toEqual({ positionMs: 0, isPlaying: false });
      audio().fire('durationchange');
      expect(sent('update_media_metadata').at(-1)).toEqual({
        trackId: '1',
        title: 'Title 1',
        artist: 'Artist 1',
        artists: ['Artist 1'],
        coverUrl: 'http://cdn.test/1.jpg',
        isPlaying: false,
        durationMs: 200000,
      });

      request('smtc-seek', { positionMs: 30000 });
      expect(audio().currentTime).toBe(30);
      audio().fire('seeked');
      expect(sent('set_playback_position').at(-1)).toEqual({ positionMs: 30000, isPlaying: false });
      await player.play();
      expect(invoke.mock.calls.slice(-2)).toEqual([
        ['set_playback_state', { isPlaying: true }],
        ['set_playback_position', { positionMs: 30000, isPlaying: true }],
      ]);

      vi.advanceTimersByTime(200);
      request('smtc-volume', { volume: 0.35 });
      expect(get(playerVolume)).toBe(35);
      expect(audio().volume).toBe(0.35);
      audio().fire('volumechange');
      expect(sent('set_volume').at(-1)).toEqual({ volume: 0.35 });

      // Malformed requests change nothing.
      vi.advanceTimersByTime(200);
      for (const payload of [null, {}, { positionMs: '5000' }, { positionMs: -1 }])
        request('smtc-seek', payload);
      for (const payload of [{ volume: 2 }, { volume: '0.5' }]) request('smtc-volume', payload);
      expect(audio().currentTime).toBe(30);
      expect(get(playerVolume)).toBe(35);

      player.destroy();
      expect(listeners.size).toBe(0);
    } finally {
      delete window.__BRENNAVOX__;
    }
  });
});

describe('playing as a person does, in either engine', () => {
  function recordingBridge() {
    const calls: string[] = [];
    const can: MediaCapabilities[] = [];
    const metadata: MediaMetadata[] = [];
    const bridge = {
      active: true,
      updateMetadata: (m: MediaMetadata) => metadata.push(m),
      setCapabilities: (c: MediaCapabilities) => can.push(c),
      setPlaybackState: (playing: boolean) => calls.push(playing ? 'Playing' : 'Paused'),
      setPosition: (ms: number, playing: boolean) =>
        calls.push(`${Math.round(ms / 1000)}s ${playing ? 'playing' : 'paused'}`),
      setVolume: () => {},
      destroy: () => {},
    };
    return { calls, can, metadata, create: () => bridge };
  }

  async function playing(desktop: boolean, ids = ['1', '2']) {
    const host = recordingBridge();
    setQueue(queue(...ids.map((id) => track(id))));
    makePlayer({ createBridge: host.create });
    setCurrentTrack(ids[0]!);
    await settle();
    const element = audio();
    element.desktop = desktop;
    element.seekEvents = true;
    element.canPlay();
    await player.play();
    await settle();
    return { element, host };
  }

  test.each([false, true])(
    'pause, seek, Play: it plays on from there and the controls say so (desktop engine: %s)',
    async (desktop) => {
      const { element, host } = await playing(desktop);
      element.run(2);
      player.togglePlay();
      vi.advanceTimersByTime(200);
      player.seek(50);
      player.endSeek();
      expect(element.currentTime).toBe(100);
      host.calls.length = 0;
      player.togglePlay();
      await settle();
      element.run(2.5);
      expect(element.currentTime).toBe(102.5);
      expect(get(isPlaying)).toBe(true);
      expect(host.calls.at(-1)).toBe('100s playing');
      expect(host.calls).toContain('Playing');
      expect(get(listeningTime)).toBe(4.5);
    },
  );

  test.each([false, true])(
    'a seek while playing keeps it playing and counting (desktop engine: %s)',
    async (desktop) => {
      const { element } = await playing(desktop);
      element.run(1);
      player.seek(80);
      player.endSeek();
      element.run(2);
      expect([element.currentTime, element.paused]).toEqual([162, false]);
      expect(get(listeningTime)).toBe(3);
    },
  );

  test.each([false, true])(
    'at the end of the queue Play starts the last track over (desktop engine: %s)',
    async (desktop) => {
      const { element } = await playing(desktop, ['1']);
      element.currentTime = 198;
      element.run(2.5);
      await settle();
      expect([get(currentTrackId), element.paused, get(isPlaying)]).toEqual(['1', true, false]);
      player.togglePlay();
      await settle();
      element.run(1);
      expect([element.currentTime, element.paused]).toEqual([1, false]);
      expect(get(listeningTime)).toBe(3);
    },
  );

  test('an element that stands still while playing, its data in hand, is loaded again where it was', async () => {
    const { element } = await playing(true);
    element.run(2);
    const loads = element.loads;
    element.stuck = true;
    element.run(1.5);
    expect(element.loads).toBe(loads);
    // Still loading is a slow line, not a stuck element.
    element.networkState = 2;
    element.run(3);
    expect(element.loads).toBe(loads);
    // A fetch that brings nothing for seconds is stuck too; its address, still valid, is used again.
    api.getWebseedUrl.mockClear();
    element.fire('stalled');
    element.run(0.5);
    await settle();
    expect([element.loads, element.src]).toEqual([loads + 1, 'http://svc.test/signed/1']);
    expect(api.getWebseedUrl).not.toHaveBeenCalled();
    element.stuck = false;
    element.metadata(200);
    element.canPlay();
    await settle();
    expect([element.currentTime, element.paused]).toEqual([2, false]);
    element.run(1);
    expect(element.currentTime).toBe(3);
  });

  test('stuck right after a seek, it is loaded again within about a second', async () => {
    const { element } = await playing(true);
    element.run(2);
    const loads = element.loads;
    player.seek(50);
    player.endSeek();
    element.stuck = true;
    element.readyState = 2;
    element.run(1.25);
    await settle();
    expect(element.loads).toBe(loads + 1);
  });

  test('an element waiting on a slow line, its buffered range seconds ahead, is left to wait', async () => {
    const { element } = await playing(false);
    element.run(2);
    const loads = element.loads;
    element.stuck = true;
    element.readyState = 2;
    element.networkState = 2;
    element.buffered = { length: 1, start: () => 0, end: () => 10 };
    element.run(4);
    await settle();
    expect(element.loads).toBe(loads);
  });

  // The desktop engine's stuck state after a seek comes with the whole file in hand and its fetch
  // still open; a seek past what has come waits for its data as long as a slow line needs.
  test.each([
    ['the whole file in hand', 0.5, 1, true],
    ['the data at the new place still to come', 0.9, 0, false],
  ])('stuck after a seek with %s: after %s s, %s reloads', async (_, after, reloads, inHand) => {
    const { element } = await playing(true);
    element.run(2);
    element.networkState = 2;
    if (inHand) element.holdAll();
    const loads = element.loads;
    player.seek(50);
    player.endSeek();
    element.stuck = true;
    element.readyState = 2;
    element.run(after);
    await settle();
    expect(element.loads).toBe(loads + reloads);
  });

  test('short plays are counted whole: three plays of 0.75 s make 2.25 s, not 0', async () => {
    const { element } = await playing(true);
    for (let i = 0; i < 3; i++) {
      if (i > 0) {
        player.togglePlay();
        await settle();
      }
      element.run(0.75);
      player.togglePlay();
      vi.advanceTimersByTime(500);
    }
    expect(get(listeningTime)).toBe(2.25);
  });

  test('leaving the section tells the system controls that nothing plays, nor can', async () => {
    const { element, host } = await playing(false);
    element.run(3);
    host.calls.length = 0;
    player.destroy();
    expect(host.calls).toEqual(['3s paused', 'Paused']);
    expect(host.can.at(-1)).toEqual({
      canPlay: false,
      canPause: false,
      canGoNext: false,
      canGoPrevious: false,
    });
  });

  test('the system controls name each track and its artists, and offer only what would act', async () => {
    const flags = (c?: MediaCapabilities) =>
      c ? [c.canPlay, c.canPause, c.canGoNext, c.canGoPrevious].map(Number).join('') : '';
    const { element, host } = await playing(false, ['1', '2']);
    expect(host.metadata[0]).toMatchObject({ trackId: '1', artists: ['Artist 1'] });
    // First track, at its start: no Previous.
    expect(flags(host.can.at(-1))).toBe('1110');
    element.run(6);
    expect(flags(host.can.at(-1))).toBe('1111');
    player.nextButton();
    await settle();
    expect(flags(host.can.at(-1))).toBe('0000');
    audio().canPlay();
    await settle();
    // The last track without repeat: no Next; with repeat-all there is one.
    expect(flags(host.can.at(-1))).toBe('1101');
    vi.advanceTimersByTime(200);
    player.cycleRepeat();
    vi.advanceTimersByTime(200);
    player.cycleRepeat();
    expect(player.repeat).toBe('all');
    expect(flags(host.can.at(-1))).toBe('1111');
  });
});
