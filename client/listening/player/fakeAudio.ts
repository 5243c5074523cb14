import { vi } from 'vitest';

/**
 * Just enough of an audio element for the player, driven by hand from tests. `run` plays it on
 * with the fake clock. `desktop` gives it the desktop engine's ways: a seek leaves it at
 * HAVE_CURRENT_DATA for good, and it plays from there without ever saying "playing".
 */
export class FakeAudio extends EventTarget {
  src = '';
  preload = '';
  volume = 1;
  muted = false;
  paused = true;
  ended = false;
  seeking = false;
  duration = NaN;
  /** Seeks fire "seeking", "seeked" and "timeupdate" (always in the desktop engine's way). */
  seekEvents = false;
  desktop = false;
  /** Plays without moving on, as a stuck element does. */
  stuck = false;
  networkState = 1;
  #time = 0;

  get currentTime(): number {
    return this.#time;
  }

  set currentTime(time: number) {
    this.#time = time;
    this.ended = false;
    if (this.desktop) this.readyState = Math.min(this.readyState, 2);
    if (!this.seekEvents && !this.desktop) return;
    this.seeking = true;
    this.dispatchEvent(new Event('seeking'));
    this.seeking = false;
    this.dispatchEvent(new Event('seeked'));
    this.dispatchEvent(new Event('timeupdate'));
  }

  /** Whether it moves on when the clock does: it has data, and is not stopped. */
  get #moving(): boolean {
    return !this.paused && !this.stuck && this.readyState >= (this.desktop ? 2 : 3);
  }

  /**
   * The clock runs `seconds` in steps of a quarter of a second; a playing element moves on with
   * it, reports its time, and ends at its length (a pause, then "ended").
   */
  run(seconds: number): void {
    for (let step = 0; step < Math.round(seconds * 4); step++) {
      vi.advanceTimersByTime(250);
      if (!this.#moving) continue;
      this.#time = Math.min(this.duration, this.#time + 0.25);
      this.dispatchEvent(new Event('timeupdate'));
      if (this.#time >= this.duration) {
        this.paused = true;
        this.ended = true;
        this.dispatchEvent(new Event('pause'));
        this.dispatchEvent(new Event('ended'));
      }
    }
  }
  readyState = 0;
  buffered: { length: number; start(i: number): number; end(i: number): number } = {
    length: 0,
    start: (_i: number) => 0,
    end: (_i: number) => 0,
  };
  /** The whole file is in hand (a short track on a fast line). */
  holdAll(): void {
    this.buffered = { length: 1, start: () => 0, end: () => this.duration };
  }
  loads = 0;
  /** When set, the next play() rejects with it. */
  refuse: Error | null = null;
  /** Play requests made before there was data: settled when it comes, or aborted by a pause or load. */
  #pendingPlays: { resolve: () => void; reject: (e: Error) => void }[] = [];

  play(): Promise<void> {
    if (this.refuse) {
      const failure = this.refuse;
      this.refuse = null;
      return Promise.reject(failure);
    }
    if (this.ended) this.currentTime = 0;
    if (!this.paused) return Promise.resolve();
    this.paused = false;
    this.dispatchEvent(new Event('play'));
    // The desktop engine plays on from HAVE_CURRENT_DATA and never says so.
    if (this.desktop && this.readyState === 2) return new Promise(() => {});
    // As an element does: "playing" once it has data to play, otherwise when the data comes, and
    // the promise settles then too.
    if (this.readyState >= 3) {
      this.dispatchEvent(new Event('playing'));
      return Promise.resolve();
    }
    return new Promise((resolve, reject) => this.#pendingPlays.push({ resolve, reject }));
  }

  pause(): void {
    this.#abortPendingPlays();
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }

  /** As an element does: back to no data at 0, stopped, and pending starts aborted. */
  load(): void {
    this.loads += 1;
    this.#abortPendingPlays();
    this.#time = 0;
    this.duration = NaN;
    this.readyState = 0;
    this.ended = false;
    this.paused = true;
  }

  #abortPendingPlays(): void {
    for (const play of this.#pendingPlays.splice(0))
      play.reject(Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' }));
  }

  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }

  /** The element has read the metadata, with the length it reports then (WebKitGTK: maybe 0). */
  metadata(duration = NaN): void {
    this.readyState = Math.max(this.readyState, 1);
    this.duration = duration;
    this.dispatchEvent(new Event('loadedmetadata'));
  }

  /** The element has data: readiness and a "canplay". */
  canPlay(duration = 200): void {
    const waiting = !this.paused && this.readyState < 3;
    this.readyState = 4;
    this.duration = duration;
    this.dispatchEvent(new Event('canplay'));
    if (waiting) this.dispatchEvent(new Event('playing'));
    for (const play of this.#pendingPlays.splice(0)) play.resolve();
  }

  fire(type: string): void {
    this.dispatchEvent(new Event(type));
  }
}
