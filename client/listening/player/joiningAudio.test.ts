import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get, writable } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_APP_HEARTBEAT_PERIOD_MS: '1000' } }));

import type { PreparedTrack } from '../api/types';
import type { Session } from '$core/session/userStore';
import { heartbeatMessage } from '../meter/listeningSocket';
import { takeSettled } from '../meter/settledListening';
import { currentTrackId, playQueue } from '../stores/enjoyerStore';
import { fakeFile, fakeLine, type FakeLine } from './fakeSource';
import { JOIN_MAX_BYTES } from './joiningAudio';
import { PlayerEngine, type PlayerDeps } from './playerEngine.svelte';
import { setCurrentTrack, setListeningTime, setLoading, setPlaying, setQueue } from './playerState';

const address = (id: string) => `http://svc.test/signed/${id}`;
let line: FakeLine;

/** Lets the fake network and source do their work: each step of theirs is a task. */
async function flush(ms = 20): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
}

function serve(id: string, seconds: number, id3 = 0): void {
  line.files.set(address(id), { bytes: fakeFile(seconds, id3) });
}

/** What the player does at a track's end when it goes on to the next one. */
function loadAsThePlayerDoes(url: string): void {
  const audio = line.audio;
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
  audio.src = url;
  audio.load();
  void audio.play();
}

beforeEach(() => {
  vi.useFakeTimers();
  line = fakeLine();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('one track on a source of its own', () => {
  test('reads as an element playing that address: its length, time and ranges are the track’s', async () => {
    serve('1', 4, 40);
    line.audio.src = address('1');
    line.audio.load();
    await flush();
    expect(line.media.src).toMatch(/^blob:/);
    expect(line.audio.src).toBe(address('1'));
    expect(line.fetched).toEqual([address('1')]);
    // The ID3 tag is left out: only the sound is appended.
    expect(line.audio.duration).toBe(4);
    expect(line.audio.buffered.end(0)).toBe(4);
    await line.audio.play();
    line.media.run(1);
    expect(line.audio.currentTime).toBe(1);
  });

  test.each<[string, string, { type?: string; size?: number } | null]>([
    ['an address of a media source of its own (the swarm)', 'blob:app://app/swarm', null],
    ['a file that is no MP3', address('1'), { type: 'audio/ogg' }],
    ['a file too large to hold', address('1'), { size: JOIN_MAX_BYTES + 1 }],
  ])('%s goes to the element as it is', async (_case, url, file) => {
    if (file) {
      const bytes = fakeFile(1);
      line.files.set(url, { bytes, type: file.type });
      if (file.size) {
        // Only its announced length matters: the fetch is given up at the headers.
        const original = line.files.get(url)!;
        Object.defineProperty(original.bytes, 'length', { value: file.size });
      }
    }
    line.audio.src = url;
    await flush();
    expect(line.media.src).toBe(url);
    expect(line.audio.src).toBe(url);
  });

  test('a file whose source failed the element is played from its address when loaded again', async () => {
    serve('1', 4);
    line.audio.src = `${address('1')}?sig=a`;
    line.files.set(`${address('1')}?sig=a`, line.files.get(address('1'))!);
    await flush();
    line.media.fire('error');
    // The player's answer: the same file at a freshly signed address.
    line.audio.src = `${address('1')}?sig=b`;
    await flush();
    expect(line.media.src).toBe(`${address('1')}?sig=b`);
    expect(line.sources).toHaveLength(1);
  });

  test('a file that cannot be fetched is an element error the player can answer', async () => {
    const errors = vi.fn();
    line.audio.addEventListener('error', errors);
    line.audio.src = address('gone');
    await flush();
    expect(errors).toHaveBeenCalledTimes(1);
    expect(line.audio.error?.code).toBe(2);
  });
});

describe('going on into the next track', () => {
  /** Track 1 (4 s) playing from its source, `at` seconds in; track 2 (3 s) served. */
  async function playingOne(at = 0): Promise<void> {
    serve('1', 4);
    serve('2', 3);
    line.audio.src = address('1');
    line.audio.load();
    await flush();
    await line.audio.play();
    if (at > 0) line.audio.currentTime = at;
  }

  async function playingFirst(): Promise<void> {
    await playingOne();
    line.audio.follow(address('2'));
    await flush();
  }

  test('the next track sounds on from the same source, and its load takes it over unfetched', async () => {
    await playingFirst();
    const seen: string[] = [];
    for (const type of ['ended', 'pause', 'play', 'playing', 'canplay', 'emptied'])
      line.audio.addEventListener(type, () => seen.push(`${type}@${line.audio.currentTime}`));
    line.audio.addEventListener('ended', () => loadAsThePlayerDoes(address('2')));
    const blob = line.media.src;
    line.media.run(4);
    await flush(0);
    expect(seen.slice(0, 2)).toEqual(['pause@4', 'ended@4']);
    expect(seen).toContain('canplay@0');
    expect(line.fetched).toEqual([address('1'), address('2')]);
    expect(line.media.src).toBe(blob);
    expect(line.media.paused).toBe(false);
    expect(line.audio.src).toBe(address('2'));
    expect(line.audio.duration).toBe(3);
    line.media.run(1);
    expect(line.audio.currentTime).toBe(1);
    expect(line.audio.paused).toBe(false);
  });

  test.each([
    ['nothing is loaded in the task of the end (end of the queue, the balance out)', null],
    ['another address is loaded', address('3')],
  ])('the next track is stopped when %s', async (_case, other) => {
    await playingFirst();
    serve('3', 2);
    line.audio.addEventListener('ended', () => other && loadAsThePlayerDoes(other));
    line.media.run(4);
    await flush();
    if (other) {
      expect(line.fetched.at(-1)).toBe(other);
      expect(line.audio.duration).toBe(2);
    } else {
      expect(line.media.paused).toBe(true);
      expect(line.audio.ended).toBe(true);
      expect(line.audio.currentTime).toBe(4);
    }
  });

  test('Play at the end of a track that was not taken over starts it over, the next one dropped', async () => {
    await playingFirst();
    line.media.run(4);
    await flush();
    line.audio.currentTime = 0;
    await line.audio.play();
    line.media.run(1);
    expect(line.audio.currentTime).toBe(1);
    expect(line.audio.following).toBe(null);
  });

  test('a next track given up after its frames went in: the element stops at the end', async () => {
    await playingFirst();
    serve('3', 2);
    line.audio.follow(address('3'));
    expect(line.audio.following).toBe(null);
    const ended = vi.fn();
    line.audio.addEventListener('ended', ended);
    line.media.run(4.5);
    await flush();
    expect(ended).toHaveBeenCalledTimes(1);
    expect(line.media.paused).toBe(true);
    expect(line.audio.currentTime).toBe(4);
    // Its end loads the track wanted now afresh.
    loadAsThePlayerDoes(address('3'));
    await flush();
    expect(line.sources).toHaveLength(2);
    expect(line.audio.duration).toBe(2);
  });

  test('a seek close to the end before the next track was chosen: it is joined all the same', async () => {
    await playingOne(3.5);
    line.media.run(0.25);
    // The next track's address comes a moment later.
    line.audio.follow(address('2'));
    await flush();
    line.audio.addEventListener('ended', () => loadAsThePlayerDoes(address('2')));
    line.media.run(0.5);
    await flush(0);
    expect(line.audio.src).toBe(address('2'));
    expect(line.sources).toHaveLength(1);
    expect(line.media.paused).toBe(false);
  });

  test('standing just short of its end with nothing to follow, the track has its source ended', async () => {
    await playingOne(3.5);
    line.media.run(0.25);
    // The engine holds back its last frames until the source ends.
    line.media.stuck = true;
    await flush(10);
    expect(line.sources[0]!.ends).toBe(0);
    await flush(300);
    expect(line.sources[0]!.ends).toBe(1);
  });

  test('loaded again where it stands (a stuck element’s recovery), it still goes on into the next', async () => {
    await playingFirst();
    line.audio.currentTime = 3;
    line.audio.src = address('1');
    line.audio.load();
    await flush();
    line.audio.currentTime = 3;
    await line.audio.play();
    line.audio.addEventListener('ended', () => loadAsThePlayerDoes(address('2')));
    line.media.run(1.25);
    await flush(0);
    expect(line.fetched).toEqual([address('1'), address('2'), address('1'), address('2')]);
    expect(line.sources).toHaveLength(2);
    expect(line.audio.src).toBe(address('2'));
    expect(line.media.paused).toBe(false);
  });

  test('told that nothing follows, the source ends with the track and takes no other', async () => {
    await playingFirst();
    line.audio.follow(null);
    await flush();
    expect(line.sources[0]!.ends).toBe(1);
    line.audio.follow(address('3'));
    expect(line.audio.following).toBe(null);
    expect(line.fetched).toEqual([address('1'), address('2')]);
  });
});

function track(id: string): PreparedTrack {
  return {
    id,
    title: `Title ${id}`,
    artists: [],
    elo: 1000,
    tags: [],
    duration: '0:04',
    album_id: null,
    album_title: null,
    album_pic_url: null,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
  };
}

describe('the player across joins: the track the heartbeat reports changes with the sound', () => {
  let player: PlayerEngine;

  function makePlayer(random: () => number = Math.random): PlayerEngine {
    player = new PlayerEngine({
      api: {
        getWebseedUrl: vi.fn(async (_t: string, id: string) => ({
          data: { signed_url: address(id), expires_at: null },
        })),
        likeTrack: vi.fn(),
        unlikeTrack: vi.fn(),
      } as unknown as PlayerDeps['api'],
      token: () => 'tok',
      session: writable<Session>({ user: { user_id: 1 }, jwt: 'tok' }),
      blocked: writable(false),
      createAudio: () => line.audio as unknown as HTMLAudioElement,
      swarmOn: () => false,
      mediaSourceOk: () => true,
      createSwarm: () => ({
        playFromSwarm: vi.fn(async () => {}),
        preloadTorrent: vi.fn(async () => {}),
        forgetTorrents: vi.fn(),
      }),
      now: () => Date.now(),
      random,
    });
    return player;
  }

  beforeEach(() => {
    setCurrentTrack('');
    setQueue(null);
    setPlaying(false);
    setLoading(false);
    setListeningTime(0);
    takeSettled();
    vi.spyOn(console, 'log').mockImplementation(() => {});
  });

  afterEach(() => player?.destroy());

  /**
   * Plays the queue from its first track for `seconds`, in steps of the fake element's time reports,
   * and returns at each step where the sound is (which file, and how far into it) and the track and
   * time the heartbeat would report.
   */
  async function listen(
    ids: string[],
    seconds: number,
    setup: (p: PlayerEngine) => void = () => {},
  ) {
    for (const id of ids) serve(id, 4);
    // Draws that differ one from the next: a track drawn twice would not be the one appended.
    let draws = 0;
    makePlayer(() => (draws++ % 2 === 0 ? 0.99 : 0.01));
    setup(player);
    setQueue({ type: 'album', tracks: ids.map(track), currentTrackIndex: 0, id: 'al1' });
    setCurrentTrack(ids[0]!);
    await player.play();
    await flush();
    const steps: string[] = [];
    for (let step = 0; step < seconds * 4; step++) {
      line.media.run(0.25);
      await flush(0);
      const beat = heartbeatMessage(Date.now());
      steps.push(`${line.media.currentTime}:${beat?.track_id}`);
    }
    return steps;
  }

  /** The heartbeat's track at each quarter second of the source's time. */
  function at(steps: string[], time: number): string | undefined {
    return steps.find((s) => s.startsWith(`${time}:`))?.split(':')[1];
  }

  test.each([
    // case, queue, set-up, [source time, track] expected, files fetched (the one after the
    // last join included: it is appended as soon as the track before it plays)
    [
      'an album in order',
      ['1', '2', '3'],
      () => {},
      [
        [3.75, '1'],
        [4, '2'],
        [7.75, '2'],
        [8, '3'],
      ],
      ['1', '2', '3'],
    ],
    [
      'repeat all from the last track to the first',
      ['1', '2'],
      (p: PlayerEngine) => (p.cycleRepeat(), vi.advanceTimersByTime(200), p.cycleRepeat()),
      [
        [3.75, '1'],
        [4, '2'],
        [7.75, '2'],
        [8, '1'],
      ],
      ['1', '2', '1', '2'],
    ],
    // With shuffle, 0.99 draws the last of the other tracks and 0.01 the first: 1 → 3 → 1.
    [
      'shuffle: the track joined is the one drawn',
      ['1', '2', '3'],
      (p: PlayerEngine) => p.toggleShuffle(),
      [
        [3.75, '1'],
        [4, '3'],
        [7.75, '3'],
        [8, '1'],
      ],
      ['1', '3', '1', '3'],
    ],
  ])('%s', async (_case, ids, setup, expected, fetches) => {
    const steps = await listen(ids, 10, setup);
    for (const [time, id] of expected) expect(at(steps, time as number), `at ${time} s`).toBe(id);
    // One fetch per track played, in one source: the element never loaded a file again.
    expect(line.fetched).toEqual(fetches.map(address));
    expect(line.sources).toHaveLength(1);
    // The first track is charged its whole length, no more, no less.
    expect(takeSettled().find((s) => s.trackId === ids[0])?.seconds).toBe(4);
  });

  test('the last track of the queue ends as before: no join, stopped at its end', async () => {
    const steps = await listen(['1', '2'], 10);
    expect(at(steps, 7.75)).toBe('2');
    expect(get(currentTrackId)).toBe('2');
    expect(line.media.paused).toBe(true);
    expect(line.media.currentTime).toBe(8);
    expect(player.element?.ended).toBe(true);
    expect(get(playQueue)?.tracks).toHaveLength(2);
  });

  test('repeat one starts the track over in its source, with nothing appended after it', async () => {
    const steps = await listen(['1', '2'], 6, (p) => p.cycleRepeat());
    expect(at(steps, 3.75)).toBe('1');
    expect(steps.at(-1)).toMatch(/:1$/);
    expect(line.fetched).toEqual([address('1')]);
    expect(line.sources).toHaveLength(1);
    expect(player.element!.currentTime).toBeLessThan(2.5);
  });

  test('each second of sound is counted once across the join', async () => {
    await listen(['1', '2', '3'], 6);
    const beat = heartbeatMessage(Date.now());
    expect(beat?.track_id).toBe('2');
    expect(beat?.listening_time).toBeCloseTo(2, 1);
  });
});
