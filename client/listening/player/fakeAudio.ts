/** Just enough of an audio element for the player, driven by hand from tests. */
export class FakeAudio extends EventTarget {
  src = '';
  preload = '';
  volume = 1;
  muted = false;
  paused = true;
  currentTime = 0;
  duration = NaN;
  readyState = 0;
  buffered = { length: 0, end: (_i: number) => 0 };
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
    this.paused = false;
    this.dispatchEvent(new Event('play'));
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

  load(): void {
    this.loads += 1;
    this.#abortPendingPlays();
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
