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

  play(): Promise<void> {
    if (this.refuse) {
      const failure = this.refuse;
      this.refuse = null;
      return Promise.reject(failure);
    }
    this.paused = false;
    this.dispatchEvent(new Event('play'));
    // As an element does: "playing" once it has data to play, otherwise when the data comes.
    if (this.readyState >= 3) this.dispatchEvent(new Event('playing'));
    return Promise.resolve();
  }

  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }

  load(): void {
    this.loads += 1;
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
  }

  fire(type: string): void {
    this.dispatchEvent(new Event(type));
  }
}
