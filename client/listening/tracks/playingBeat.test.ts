import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

describe('playingBeat', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.resetModules();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('steps while a row shows the bars, and leaves no timer once none does', async () => {
    const { playingBeat, BEAT_MS } = await import('./playingBeat');
    const seen: number[] = [];
    const stop = playingBeat.subscribe((step) => seen.push(step));
    vi.advanceTimersByTime(BEAT_MS * 5);
    expect(seen).toEqual([0, 1, 2, 3, 0, 1]);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    expect(get(playingBeat)).toBe(0);
  });

  it('stands still for a reader who asks for less motion, also when asked while it runs', async () => {
    const query = Object.assign(new EventTarget(), { matches: false });
    vi.stubGlobal('matchMedia', () => query);
    const { playingBeat, BEAT_MS } = await import('./playingBeat');
    const seen: number[] = [];
    const stop = playingBeat.subscribe((step) => seen.push(step));
    vi.advanceTimersByTime(BEAT_MS * 2);
    query.matches = true;
    query.dispatchEvent(new Event('change'));
    vi.advanceTimersByTime(BEAT_MS * 5);
    expect(seen).toEqual([0, 1, 2, 0]);
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });

  it('puts each bar one step behind the one before it', async () => {
    const { barHeight } = await import('./playingBeat');
    const rows = [0, 1, 2, 3, 4].map((step) => [0, 1, 2].map((bar) => barHeight(step, bar)));
    expect(rows).toEqual([
      [0.2, 0.6, 1],
      [0.6, 0.2, 0.6],
      [1, 0.6, 0.2],
      [0.6, 1, 0.6],
      [0.2, 0.6, 1],
    ]);
  });
});
