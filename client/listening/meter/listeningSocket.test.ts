import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get, writable } from 'svelte/store';

const env = vi.hoisted((): Record<string, string> => ({
  PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1',
  PUBLIC_SERVER_WEBSOCKET: 'ws://svc.test',
}));
vi.mock('$env/dynamic/public', () => ({ env }));

import { userStore } from '$core/session/userStore';
import { createListeningSocket, startListeningReport, type Heartbeat } from './listeningSocket';
import { FakeAudio } from '../player/fakeAudio';
import { PlayerEngine } from '../player/playerEngine.svelte';
import { setCurrentTrack, setListeningTime, setPlaying, setQueue } from '../player/playerState';

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: unknown[] = [];
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: CloseEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close(code = 1006) {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code } as CloseEvent);
  }
  opened() {
    this.readyState = 1;
    this.onopen?.({} as Event);
  }
}

const create = (url: string) => new FakeSocket(url);
const last = () => FakeSocket.all[FakeSocket.all.length - 1]!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.parse('2026-06-01T12:00:00.900Z'));
  FakeSocket.all = [];
  setCurrentTrack('');
  setQueue(null);
  setListeningTime(0);
  setPlaying(false);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  userStore.set({ user: null, jwt: null });
  delete env.PUBLIC_DEV_MOCK;
});

describe('heartbeat', () => {
  test('one beat per period with the current track; a paused track keeps its time; none without a track', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    last().opened();
    vi.advanceTimersByTime(1000);
    expect(last().sent).toEqual([]);
    setCurrentTrack('t1');
    setListeningTime(4);
    setPlaying(true);
    vi.advanceTimersByTime(1000);
    setPlaying(false);
    vi.advanceTimersByTime(1000);
    expect(last().sent).toEqual([
      { track_id: 't1', listening_time: 4, timestamp: 1780315202, status: 'playing' },
      { track_id: 't1', listening_time: 4, timestamp: 1780315203, status: 'paused' },
    ]);
    socket.stop();
  });

  test('a beat after a pause within the period still says "playing", so that part is charged', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    last().opened();
    setCurrentTrack('t1');
    setPlaying(true);
    setListeningTime(1);
    vi.advanceTimersByTime(1000);
    setListeningTime(1.4);
    setPlaying(false);
    vi.advanceTimersByTime(2000);
    expect((last().sent as Heartbeat[]).map((b) => [b.listening_time, b.status])).toEqual([
      [1, 'playing'],
      [1.4, 'playing'],
      [1.4, 'paused'],
    ]);
    socket.stop();
  });

  test('beats while the socket is down are lost, not queued', () => {
    setCurrentTrack('t1');
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    vi.advanceTimersByTime(3000);
    last().opened();
    vi.advanceTimersByTime(1000);
    expect(last().sent).toHaveLength(1);
    socket.stop();
  });

  test('with the player: what is heard counts, across repeat-one; a new track starts from 0', async () => {
    const tracks = ['1', '2'].map((id) => ({
      id,
      title: id,
      artists: [],
      elo: 0,
      tags: [],
      duration: '1:00',
      album_id: null,
      album_title: null,
      album_pic_url: null,
      is_playing: false,
      is_displayed: true,
      url: null,
      magnet: null,
      torrentFile: null,
      audioUrl: `http://a/${id}`,
    }));
    setQueue({ type: 'album', tracks, currentTrackIndex: 0, id: 'al' });
    const elements: FakeAudio[] = [];
    const player = new PlayerEngine({
      blocked: writable(false),
      createAudio: () => {
        elements.push(new FakeAudio());
        return elements[elements.length - 1] as unknown as HTMLAudioElement;
      },
      swarmOn: () => false,
      createBridge: () => ({
        active: false,
        updateMetadata() {},
        setPlaybackState() {},
        setPosition() {},
        setVolume() {},
        setCapabilities() {},
        destroy() {},
      }),
    });
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    last().opened();
    const beats = () =>
      (last().sent as { track_id: string; listening_time: number }[]).map(
        (b) => `${b.track_id}@${b.listening_time}`,
      );
    setCurrentTrack('1');
    await Promise.resolve();
    const element = elements.at(-1)!;
    element.canPlay();
    await player.play();
    element.run(2);
    // Half a second before the end, repeat-one: the end, the restart and a second of the replay.
    element.seekEvents = true;
    element.currentTime = 199.5;
    player.repeat = 'one';
    element.run(1.5);
    expect(element.currentTime).toBe(1);
    player.repeat = 'off';
    element.run(0.5);
    setCurrentTrack('2');
    await Promise.resolve();
    vi.advanceTimersByTime(1000);
    const sent = beats();
    const first = sent.filter((b) => b.startsWith('1@')).map((b) => Number(b.slice(2)));
    // Never back to 0 across the repetition; the track's last report is all that was heard.
    expect(first).toEqual([...first].sort((a, b) => a - b));
    expect(first.at(-1)).toBe(4);
    expect(sent.slice(-2)).toEqual(['1@4', '2@0']);
    socket.stop();
    player.destroy();
  });
});

describe('socket life', () => {
  test('five retries 2 s apart, then ever slower ones up to a minute, each with the token of its time', () => {
    let token = 'a';
    const socket = createListeningSocket({
      url: () => `ws://x?token=${token}`,
      periodMs: 1000,
      create,
    });
    socket.start();
    // Five quick retries: a 10 s outage; the ones after it go on, further apart.
    for (const seconds of [2, 2, 2, 2, 2, 4, 8, 16, 32, 60, 60]) {
      token = `t${FakeSocket.all.length}`;
      last().close();
      const before = FakeSocket.all.length;
      vi.advanceTimersByTime(seconds * 1000 - 1);
      expect(FakeSocket.all).toHaveLength(before);
      vi.advanceTimersByTime(1);
      expect(FakeSocket.all).toHaveLength(before + 1);
      expect(last().url).toBe(`ws://x?token=${token}`);
    }
    expect(console.log).toHaveBeenCalledWith('Retrying connection in', 2, 'seconds...');
    // Leaving the section during a long wait ends it too.
    last().close();
    socket.stop();
    vi.advanceTimersByTime(600_000);
    expect(FakeSocket.all).toHaveLength(12);
  });

  test('a successful open resets the count; an error closes and retries', () => {
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    for (let i = 0; i < 4; i++) {
      last().close();
      vi.advanceTimersByTime(2000);
    }
    last().opened();
    for (let i = 0; i < 5; i++) {
      last().onerror?.({} as Event);
      vi.advanceTimersByTime(2000);
    }
    expect(FakeSocket.all).toHaveLength(10);
    expect(console.error).toHaveBeenCalledWith('WebSocket error:', expect.anything());
    socket.stop();
  });

  test('leaving the section reports once more, then closes the socket for good', () => {
    setCurrentTrack('t1');
    const socket = createListeningSocket({ url: () => 'ws://x', periodMs: 1000, create });
    socket.start();
    const ws = last();
    ws.opened();
    setListeningTime(2.5);
    socket.stop();
    expect(ws.readyState).toBe(3);
    vi.advanceTimersByTime(10_000);
    expect(FakeSocket.all).toHaveLength(1);
    // One last beat with what was heard since the previous one, then nothing.
    expect(ws.sent).toEqual([expect.objectContaining({ track_id: 't1', listening_time: 2.5 })]);
  });

  test.each([
    ['signed out', null, undefined, 0],
    ['mock mode', 'jwt&1', 'true', 0],
    ['signed in', 'jwt&1', 'false', 1],
  ])('%s', (_n, jwt, mock, sockets) => {
    if (mock) env.PUBLIC_DEV_MOCK = mock;
    userStore.set({ user: jwt ? { user_id: 1 } : null, jwt });
    const stop = startListeningReport(create);
    expect(FakeSocket.all).toHaveLength(sockets);
    if (sockets) expect(last().url).toBe('ws://svc.test/listening?token=jwt%261');
    stop();
  });

  describe('closed by the service for its token (1008)', () => {
    const SIGNED_IN = { user: { user_id: 1 }, jwt: 'stale' } as never;
    let refreshes: number;

    function refreshAnswers(answer: { status: number; body: unknown }) {
      refreshes = 0;
      vi.stubGlobal(
        'fetch',
        vi.fn(async (url: string) => {
          if (!url.endsWith('/auth/refresh')) throw new TypeError(`unexpected ${url}`);
          refreshes += 1;
          return new Response(JSON.stringify(answer.body), { status: answer.status });
        }),
      );
    }

    test('renews the token and reconnects with the new one', async () => {
      env.PUBLIC_DEV_MOCK = 'false';
      userStore.set(SIGNED_IN);
      refreshAnswers({ status: 200, body: { access_token: ['fresh'] } });
      const stop = startListeningReport(create);
      last().opened();
      last().close(1008);
      await vi.advanceTimersByTimeAsync(2000);
      expect(FakeSocket.all.map((s) => s.url)).toEqual([
        'ws://svc.test/listening?token=stale',
        'ws://svc.test/listening?token=fresh',
      ]);
      expect(refreshes).toBe(1);
      stop();
    });

    test.each([
      ['the session is gone: signs out', true, 1],
      ['signed out meanwhile', false, 0],
    ])('%s and stays closed', async (_name, signedIn, expectedRefreshes) => {
      env.PUBLIC_DEV_MOCK = 'false';
      userStore.set(SIGNED_IN);
      refreshAnswers({ status: 401, body: { detail: 'Invalid or expired refresh token' } });
      const stop = startListeningReport(create);
      last().opened();
      if (!signedIn) userStore.clearLocalAuth();
      last().close(1008);
      await vi.advanceTimersByTimeAsync(600_000);
      expect(FakeSocket.all).toHaveLength(1);
      expect(refreshes).toBe(expectedRefreshes);
      expect(get(userStore).user).toBeNull();
      stop();
    });
  });
});
