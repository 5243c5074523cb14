import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { FakeAudio } from '$listening/player/fakeAudio';
import { cards, resetExplorer, setFirstCard, volume, type Side } from '../stores/explorerStore';
import { LENGTH_POLL_MS, LENGTH_WAIT_MS } from '$listening/player/mediaLength';
import {
  SamplePlayerEngine,
  type SamplePlayerDeps,
  type SamplePlayerOptions,
} from './samplePlayer.svelte';
import SamplePlayer from './SamplePlayer.svelte';

const SAMPLE = 5;
let audios: FakeAudio[];
let engines: SamplePlayerEngine[];
let freshAddress: ReturnType<typeof vi.fn>;

function player(
  side: Side,
  extra: Partial<SamplePlayerDeps> = {},
  options: Partial<SamplePlayerOptions> = {},
) {
  const engine = new SamplePlayerEngine(
    {
      cardIndex: 0,
      matchId: 'm1',
      side,
      songId: side === 'top' ? 'a1' : 'b1',
      audioSrc: `https://cdn/${side}`,
      sampleLength: SAMPLE,
      demo: false,
      ...options,
    },
    {
      createAudio: () => {
        const audio = new FakeAudio();
        audios.push(audio);
        return audio as unknown as HTMLAudioElement;
      },
      freshAddress,
      swarmOn: () => false,
      mediaSourceOk: () => false,
      now: () => Date.now(),
      random: () => 0.5,
      ...extra,
    },
  );
  engines.push(engine);
  return engine;
}

const stateOf = (side: Side) => get(cards)[0]!.playerStates[side];

/** A loaded player whose audio lasts `duration` seconds. */
async function loaded(side: Side, duration = 100) {
  const engine = player(side);
  await engine.load();
  const audio = audios.at(-1)!;
  audio.canPlay(duration);
  return { engine, audio };
}

async function press(engine: SamplePlayerEngine) {
  engine.toggle();
  await vi.advanceTimersByTimeAsync(0);
}

/** Waits out the toggle's rate limit, so the next press counts as a new one. */
async function later(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => {
  vi.useFakeTimers();
  audios = [];
  engines = [];
  freshAddress = vi.fn(async () => null);
  resetExplorer();
  setFirstCard({ trackA: 'a1', trackB: 'b1', matchId: 'm1', urlA: 'u1', urlB: 'u2' });
});
afterEach(() => {
  for (const engine of engines) engine.destroy();
  vi.useRealTimers();
});

describe('the sample', () => {
  test('starts at a random point within the track', async () => {
    const { audio } = await loaded('top', 100);
    expect(stateOf('top')).toMatchObject({ randomStart: 47.5, stopTime: 52.5, initialized: true });
    expect(stateOf('top').timeDisplay.timeLeft).toBe(5);
    expect(audio.currentTime).toBe(47.5);
    expect(audio.volume).toBe(get(volume));
  });

  test('a paused countdown resumes with what was left and reaches 100 % exactly at its end', async () => {
    const { engine, audio } = await loaded('top');
    await press(engine);
    expect(audio.paused).toBe(false);
    expect(stateOf('top').button.text).toBe('PAUSE');
    await later(2000);
    expect(stateOf('top').timeDisplay.timeLeft).toBeCloseTo(3);
    expect(stateOf('top').slider.currentValue).toBeCloseTo(40);

    await press(engine);
    expect(audio.paused).toBe(true);
    await later(10_000);
    expect(stateOf('top').timeDisplay.timeLeft).toBeCloseTo(3);
    expect(stateOf('top').sample_was_listened).toBe(false);

    await press(engine);
    await later(2900);
    expect(stateOf('top').sample_was_listened).toBe(false);
    expect(stateOf('top').slider.currentValue).toBeLessThan(100);
    await later(100);
    expect(stateOf('top')).toMatchObject({
      sample_was_listened: true,
      slider: { disabled: true, currentValue: 100 },
      button: { disabled: true, text: 'PLAY' },
      timeDisplay: { timeLeft: 0 },
    });
    expect(audio.paused).toBe(true);
    // Heard, but the partner is not: it cannot start again.
    await later(300);
    await press(engine);
    expect(audio.paused).toBe(true);
  });

  test('a track shorter than the sample finishes its countdown on a later play from 0', async () => {
    const { engine, audio } = await loaded('top', 3);
    expect(audio.currentTime).toBe(0);
    await press(engine);
    await later(3000);
    audio.currentTime = 3;
    audio.fire('ended');
    expect(audio.paused).toBe(true);
    await later(5000);
    expect(stateOf('top').sample_was_listened).toBe(false);
    expect(stateOf('top').timeDisplay.timeLeft).toBeCloseTo(2);

    await press(engine);
    expect(audio.currentTime).toBe(0);
    await later(2000);
    expect(stateOf('top').sample_was_listened).toBe(true);
  });

  test('when both samples are heard both players return to 0 and unlock the full track', async () => {
    const top = await loaded('top');
    const bottom = await loaded('bottom');
    await press(top.engine);
    await later(SAMPLE * 1000);
    await press(bottom.engine);
    expect(top.audio.paused).toBe(true);
    await later(SAMPLE * 1000);

    for (const [side, audio] of [
      ['top', top.audio],
      ['bottom', bottom.audio],
    ] as const) {
      expect(audio.currentTime).toBe(0);
      expect(stateOf(side)).toMatchObject({
        slider: { disabled: false, currentValue: 0 },
        button: { disabled: false, text: 'PLAY' },
      });
    }
    // The whole track plays now, and its progress follows the position.
    await press(top.engine);
    top.audio.currentTime = 25;
    top.audio.fire('timeupdate');
    expect(stateOf('top').slider.currentValue).toBe(25);
    top.engine.seekTo(50);
    expect(top.audio.currentTime).toBe(50);
  });

  test('starting one player pauses the other', async () => {
    const top = await loaded('top');
    const bottom = await loaded('bottom');
    await press(top.engine);
    bottom.engine.otherStarted('top');
    top.engine.otherStarted('bottom');
    expect(top.audio.paused).toBe(true);
    expect(stateOf('top').button.text).toBe('PLAY');
  });

  test('metadata without a length waits for "canplay" to choose the random start', async () => {
    const engine = player('top');
    await engine.load();
    const audio = audios.at(-1)!;
    audio.duration = 0;
    audio.fire('loadedmetadata');
    expect(engine.loading).toBe(true);
    expect(stateOf('top').initialized).toBe(false);
    audio.duration = 100;
    audio.fire('canplay');
    expect(engine.loading).toBe(false);
    expect(engine.duration).toBe(100);
    expect(stateOf('top').randomStart).toBe(47.5);
  });

  // WebKitGTK reads a small file whole before measuring it: "loadedmetadata" and "canplay" say 0,
  // and the length is there a moment later with no "durationchange".
  test.each([
    ['"canplaythrough"', 'canplaythrough', 0],
    ['a later "progress"', 'progress', 0],
    ['no event at all', null, LENGTH_POLL_MS],
  ])(
    'a length that comes after "canplay" by %s still places the random start',
    async (_, event, wait) => {
      const engine = player('top');
      await engine.load();
      const audio = audios.at(-1)!;
      audio.duration = 0;
      audio.fire('loadedmetadata');
      audio.canPlay(0);
      expect(engine.loading).toBe(true);
      audio.duration = 45;
      if (event) audio.fire(event);
      await vi.advanceTimersByTimeAsync(wait);
      expect(engine.loading).toBe(false);
      expect(engine.duration).toBe(45);
      expect(stateOf('top')).toMatchObject({ randomStart: 20, stopTime: 25, initialized: true });
      expect(audio.currentTime).toBe(20);
    },
  );

  test('without any length the sample starts at 0 once the wait is over, and a length learnt later is shown', async () => {
    const { engine, audio } = await loaded('top', NaN);
    await vi.advanceTimersByTimeAsync(LENGTH_WAIT_MS - LENGTH_POLL_MS);
    expect(engine.loading).toBe(true);
    await vi.advanceTimersByTimeAsync(LENGTH_POLL_MS);
    expect(engine.loading).toBe(false);
    expect(engine.duration).toBeNull();
    expect(stateOf('top')).toMatchObject({ randomStart: 0, stopTime: SAMPLE, initialized: true });
    audio.duration = 187;
    audio.fire('durationchange');
    expect(engine.duration).toBe(187);
  });

  test('the full track shows a length the element learnt without telling', async () => {
    const top = await loaded('top', 0);
    const bottom = await loaded('bottom');
    await vi.advanceTimersByTimeAsync(LENGTH_WAIT_MS);
    expect(top.engine.loading).toBe(false);
    expect(top.engine.duration).toBeNull();
    top.audio.duration = 23;
    for (const engine of [top.engine, bottom.engine]) {
      await press(engine);
      await later(SAMPLE * 1000);
    }
    expect(stateOf('top').slider.disabled).toBe(false);
    expect(top.engine.duration).toBe(23);
  });

  test('seeking is ignored in the sample phase', async () => {
    const { engine, audio } = await loaded('top');
    engine.seekTo(80);
    expect(audio.currentTime).toBe(47.5);
    expect(stateOf('top').slider.currentValue).toBe(0);
  });
});

describe('the address', () => {
  const NOW = Date.parse('2026-06-01T12:00:00Z');
  const minutes = (m: number) => new Date(NOW + m * 60_000).toISOString();
  const signedIn = { url: 'https://cdn/fresh', expiresAt: minutes(60) };

  test.each([
    [
      'an address of the match 6 minutes from its expiry',
      minutes(6),
      signedIn,
      'https://cdn/top',
      0,
    ],
    ['an address without expiry', null, signedIn, 'https://cdn/top', 0],
    ['an address 4 minutes from its expiry', minutes(4), signedIn, 'https://cdn/fresh', 1],
    [
      'an address near its expiry, renewal refused for lack of BVX',
      minutes(4),
      { outOfBvx: true },
      'https://cdn/top',
      1,
    ],
  ])('%s', async (_name, expiresAt, answer, loaded, asked) => {
    freshAddress.mockResolvedValue(answer);
    const engine = player('top', { now: () => NOW }, { audioSrcExpiresAt: expiresAt });
    await engine.load();
    expect(freshAddress).toHaveBeenCalledTimes(asked);
    expect(audios.at(-1)!.src).toBe(loaded);
    expect(engine.outOfBvx).toBe(false);
  });

  test('none at all for lack of BVX: the player stops loading and says why, even with a swarm', async () => {
    freshAddress.mockResolvedValue({ outOfBvx: true });
    const createSwarm = vi.fn(() => ({ playFromSwarm: vi.fn(async () => {}) }));
    const engine = player(
      'top',
      { swarmOn: () => true, mediaSourceOk: () => true, createSwarm },
      { audioSrc: null },
    );
    await engine.load();
    expect(engine.loading).toBe(false);
    expect(engine.outOfBvx).toBe(true);
    expect(audios).toHaveLength(0);
    expect(createSwarm.mock.results[0]!.value.playFromSwarm).not.toHaveBeenCalled();
  });

  test('on screen, the reason replaces the loading indicator', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('', { status: 404 })),
    );
    render(SamplePlayer, {
      props: {
        audio_src: null,
        side: 'bottom',
        song_id: 'b1',
        match_id: 'm1',
        deps: { freshAddress: async () => ({ outOfBvx: true }), swarmOn: () => false },
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(
      screen.getByText('Not enough BVX to load track 2. Go back to the tags for a new match.'),
    ).toHaveAttribute('role', 'alert');
    expect(screen.queryByRole('status', { name: 'Loading track 2' })).toBeNull();
    vi.unstubAllGlobals();
  });

  test('an address that fails and cannot be renewed for lack of BVX ends the loading with the reason', async () => {
    const { engine, audio } = await loaded('top');
    await press(engine);
    freshAddress.mockResolvedValue({ outOfBvx: true });
    audio.fire('error');
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.loading).toBe(false);
    expect(engine.outOfBvx).toBe(true);
    expect(engine.playing).toBe(false);
  });
});

describe('audio errors', () => {
  test('the first error refreshes the address once and resumes where it was', async () => {
    freshAddress.mockResolvedValue({ url: 'https://cdn/fresh', expiresAt: null });
    const { engine, audio } = await loaded('top');
    await press(engine);
    audio.currentTime = 49;
    audio.fire('error');
    await vi.advanceTimersByTimeAsync(0);
    expect(freshAddress).toHaveBeenCalledWith('a1', false);
    const replacement = audios.at(-1)!;
    expect(replacement).not.toBe(audio);
    expect(replacement.src).toBe('https://cdn/fresh');
    expect(engine.loading).toBe(true);
    replacement.canPlay(100);
    await vi.advanceTimersByTimeAsync(0);
    expect(replacement.currentTime).toBe(49);
    expect(replacement.paused).toBe(false);

    replacement.fire('error');
    await vi.advanceTimersByTimeAsync(0);
    expect(freshAddress).toHaveBeenCalledTimes(1);
    expect(engine.loading).toBe(false);
  });

  test('an address that arrives after teardown creates nothing', async () => {
    let answer!: (value: { url: string }) => void;
    freshAddress.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const engine = player('top', {}, { audioSrc: null, demo: true });
    const loading = engine.load();
    expect(freshAddress).toHaveBeenCalledWith('a1', true);
    engine.destroy();
    answer({ url: 'https://cdn/late' });
    await loading;
    expect(audios).toHaveLength(0);
  });
});
