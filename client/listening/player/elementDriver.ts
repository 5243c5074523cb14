/**
 * What the player must know of the engines' audio elements, kept in one place. The desktop engine
 * differs from the browser's in ways a listener hears:
 * - an element started after another one had played, or after it sat loaded and paused, sounds as
 *   much later as it sat, while it says "playing" at once: the section keeps one element for good
 *   and switches its source (`pageAudio`);
 * - after a seek it can stay at HAVE_CURRENT_DATA for good, even while it plays, and it does not say
 *   "playing" after every seek nor ever after a restart at 0: a start never waits for a ready state,
 *   and what shows an element is heard is its time moving on (`followHeard`);
 * - sought while playing, it can stand still for good, not paused (`StallWatch`).
 */

export const HAVE_CURRENT_DATA = 2;
export const HAVE_FUTURE_DATA = 3;
const NETWORK_IDLE = 1;

/** How long a playing element's time may stand before it is taken for stuck. */
export const STALL_MS = 2000;
/**
 * The same right after a seek, with the data at the new place in hand: the element moves on within
 * a few milliseconds of such a seek when it is not stuck (WebKitGTK, measured on loopback).
 */
export const SEEK_STALL_MS = 300;
/** A buffered range this close to the end counts as reaching it. */
const END_SLACK_S = 0.25;
const STALL_LOOK_MS = 250;

let pageElement: HTMLAudioElement | null = null;

/** The page's one audio element for the section, kept across visits. */
export function pageAudio(): HTMLAudioElement {
  pageElement ??= document.createElement('audio');
  return pageElement;
}

/**
 * The swarm hands a track to an element as the address of a media source, and that source, with
 * every byte appended to it, stays alive for as long as its address is registered: an element that
 * moves on gives the address up.
 */
export function releaseSource(element: HTMLAudioElement): void {
  if (element.src.startsWith('blob:')) URL.revokeObjectURL(element.src);
}

/** Stops an element and lets it release what it loaded. */
export function unload(element: HTMLAudioElement): void {
  element.pause();
  releaseSource(element);
  element.removeAttribute('src');
  element.load();
}

/**
 * Calls `heard` whenever the element shows it is heard: its time moving on by playing (not by a
 * seek), or its "playing". `time` follows every time report.
 */
export function followHeard(
  element: HTMLAudioElement,
  heard: () => void,
  time: () => void,
  signal: AbortSignal,
): void {
  let seen = element.currentTime;
  element.addEventListener(
    'timeupdate',
    () => {
      const now = element.currentTime;
      if (now > seen && !element.seeking) heard();
      seen = now;
      time();
    },
    { signal },
  );
  element.addEventListener('playing', heard, { signal });
}

/**
 * The element holds the rest of the track, from where it stands to its end. That is the desktop
 * engine's stuck state (the whole file fetched). Less than that proves nothing: the browser's engine
 * guesses an MP3's buffered time from the bytes fetched, and on a slow line it waits for data while
 * its buffered range reaches seconds past where it stands.
 */
export function dataAhead(element: HTMLAudioElement): boolean {
  const time = element.currentTime;
  const end = element.duration;
  if (!Number.isFinite(end) || end <= 0) return false;
  const ranges = element.buffered;
  for (let i = 0; i < (ranges?.length ?? 0); i++) {
    if (ranges.start(i) <= time && ranges.end(i) >= end - END_SLACK_S) return true;
  }
  return false;
}

export interface StallDeps {
  now: () => number;
  /** The element the player plays now: a watch of another one ends. */
  current: () => HTMLAudioElement | null;
  /** A load of the player's own is on its way: its time standing is no stall. */
  loading: () => boolean;
  /** The element stands still for good: the player loads it again where it stands. */
  stuck: (element: HTMLAudioElement) => void;
}

/**
 * Watches a playing element for the stuck state: not paused, its time not moving, with its data in
 * hand and nothing loading, or with a fetch that has brought nothing for seconds (the element's own
 * "stalled"). A slow line is not that: its data comes. Right after a seek the desktop engine can
 * stand still for good with the whole file in hand and its fetch still open (after about one seek in
 * thirty, whether the seek is made playing or paused, singly or in a burst): with the data at the new
 * place in hand, that is known within a third of a second.
 */
export class StallWatch {
  #deps: StallDeps;
  #element: HTMLAudioElement | null = null;
  #timer: ReturnType<typeof setInterval> | undefined;
  /** One look right when a seek's stuck state can be told, between two regular looks. */
  #seekLook: ReturnType<typeof setTimeout> | undefined;
  #events: AbortController | null = null;
  #starved = false;
  /** Where the element last stood, and since when. */
  #seen = { time: 0, at: 0 };
  /** When the player last moved the element itself: the stuck state comes right after a seek. */
  #soughtAt = -Infinity;

  constructor(deps: StallDeps) {
    this.#deps = deps;
  }

  /** The player moved the element itself (a seek, a restart). */
  moved(element: HTMLAudioElement): void {
    this.#soughtAt = this.#deps.now();
    this.#seen = { time: element.currentTime, at: this.#soughtAt };
    if (this.#element === element) this.#lookAfterSeek();
  }

  watch(element: HTMLAudioElement): void {
    if (this.#timer !== undefined) return;
    this.#element = element;
    this.#seen = { time: element.currentTime, at: this.#deps.now() };
    this.#starved = false;
    this.#events = new AbortController();
    const options = { signal: this.#events.signal };
    element.addEventListener('stalled', () => (this.#starved = true), options);
    element.addEventListener('progress', () => (this.#starved = false), options);
    this.#timer = setInterval(() => this.#look(element), STALL_LOOK_MS);
    // Started right after a seek made while paused.
    if (this.#deps.now() - this.#soughtAt < STALL_MS) this.#lookAfterSeek();
  }

  stop(): void {
    clearInterval(this.#timer);
    clearTimeout(this.#seekLook);
    this.#timer = this.#seekLook = undefined;
    this.#element = null;
    this.#events?.abort();
    this.#events = null;
  }

  #lookAfterSeek(): void {
    const element = this.#element;
    if (!element) return;
    clearTimeout(this.#seekLook);
    this.#seekLook = setTimeout(() => this.#look(element), SEEK_STALL_MS);
  }

  #look(element: HTMLAudioElement): void {
    const now = this.#deps.now();
    if (this.#deps.current() !== element || element.paused || element.ended) return this.stop();
    const seen = this.#seen;
    if (element.currentTime !== seen.time || this.#deps.loading()) {
      this.#seen = { time: element.currentTime, at: now };
      this.#starved = false;
      return;
    }
    if (element.seeking) return;
    const standing = now - seen.at;
    const afterSeek = seen.at - this.#soughtAt < STALL_MS;
    const inHand = dataAhead(element);
    const idle = element.readyState >= HAVE_CURRENT_DATA && element.networkState === NETWORK_IDLE;
    const stuck =
      (afterSeek && inHand && standing >= SEEK_STALL_MS) ||
      ((idle || this.#starved || inHand) && standing >= (afterSeek ? STALL_MS / 2 : STALL_MS));
    if (!stuck) return;
    this.stop();
    this.#deps.stuck(element);
  }
}
