import { leadingNonAudio, trailingNonAudio } from './mp3Frames';

/**
 * The player's audio element, able to go on from one track into the next without a gap. One element
 * whose source is switched at "ended" is silent for 10 ms to 0.8 s at the join in the desktop engine
 * (its pipeline is built again), and a second element loaded ahead starts seconds late; so a direct
 * MP3 address is played from a media source of this element's own, and the next track's frames are
 * appended to it while the current one plays: the engine decodes one stream, and the join is sound
 * to sound.
 *
 * To the player it is one element per track, as before: its time, length and buffered ranges are
 * those of the track it holds, it says "ended" at the track's end (while the sound goes on into the
 * next one), and the next load of that very address takes over what already sounds instead of
 * loading it again. Any other address (the swarm's media sources, a file too long to hold) goes to
 * the element as it is.
 */

/** Every event of a media element the player or its helpers listen to. */
const MEDIA_EVENTS = [
  'loadstart',
  'progress',
  'suspend',
  'abort',
  'error',
  'emptied',
  'stalled',
  'loadedmetadata',
  'loadeddata',
  'canplay',
  'canplaythrough',
  'playing',
  'waiting',
  'seeking',
  'seeked',
  'ended',
  'durationchange',
  'timeupdate',
  'play',
  'pause',
  'ratechange',
  'volumechange',
] as const;

/** Told again at a taken-over track, as a fresh load of it would tell them. */
const LOADED_EVENTS = [
  'loadstart',
  'durationchange',
  'loadedmetadata',
  'loadeddata',
  'canplay',
  'canplaythrough',
];

const MIME = 'audio/mpeg';
/** The key under which the media element points to the joining element that drives it. */
export const TRACK_VIEW = Symbol.for('brennavox.trackView');
/**
 * A media source keeps every byte appended to it, and nothing is removed from it while it plays (a
 * removal of what was played, even a second behind, was heard as a gap of 80-110 ms in the desktop
 * engine). So one source holds at most this much: a file larger than this (about 2 h 20 min at
 * 48 kb/s, 21 min at 320) plays from its address as before, and a next track that would take the
 * source past it is loaded afresh at the end, as any track was before.
 */
export const JOIN_MAX_BYTES = 48 * 1024 * 1024;
/** How long a next track that sounds already waits for the player to load it, once asked to. */
export const TAKE_OVER_WAIT_MS = 3000;
/**
 * A track that nothing follows yet, standing this close to its end, has its source ended, which
 * lets the engine play its last frames and say "ended". Not sooner: a source once ended takes no
 * more appends (in the desktop engine an append after the end fails the element: "Failed to push
 * buffer"), and the next track may still be on its way (a seek close to the end right after the
 * start).
 */
const STANDING_AT_END_S = 0.5;
/** The end of a track is looked for this long before it is due at the latest. */
const END_LOOK_MS = 4;
/** A track counts as ended this close to its end (the source's timeline is in whole frames). */
const END_SLACK_S = 0.002;
const NETWORK_IDLE = 1;
const MEDIA_ERR_NETWORK = 2;

export interface JoiningDeps {
  media: HTMLAudioElement;
  fetch: (url: string, init: { signal: AbortSignal }) => Promise<Response>;
  /** A media source for MP3, or null where the engine has none. */
  createSource: () => MediaSource | null;
  objectUrl: (source: MediaSource) => string;
  revokeUrl: (url: string) => void;
}

/** One track's stretch of the source's timeline; `end` is known once all of it is appended. */
interface Segment {
  url: string;
  start: number;
  end: number;
  complete: boolean;
  fetch: AbortController;
  /** Some of its bytes are queued for the source or in it. */
  begun: boolean;
}

type Operation =
  | { kind: 'append'; bytes: Uint8Array<ArrayBuffer>; segment: Segment; last: boolean }
  | { kind: 'end' };

interface Ranges {
  length: number;
  start(index: number): number;
  end(index: number): number;
}

function defaultDeps(media: HTMLAudioElement): JoiningDeps {
  return {
    media,
    fetch: (url, init) => fetch(url, init),
    createSource: () => {
      const Source = globalThis.MediaSource;
      return Source && Source.isTypeSupported(MIME) ? new Source() : null;
    },
    objectUrl: (source) => URL.createObjectURL(source),
    revokeUrl: (url) => URL.revokeObjectURL(url),
  };
}

export class JoiningAudio extends EventTarget {
  #deps: JoiningDeps;
  #media: HTMLAudioElement;
  /** The address the player set while a media source of this element's own plays it. */
  #address = '';
  #source: MediaSource | null = null;
  #sourceUrl = '';
  #buffer: SourceBuffer | null = null;
  #operations: Operation[] = [];
  #current: Segment | null = null;
  #next: Segment | null = null;
  /** The current track has ended: it reads as ended and paused while the next one already sounds. */
  #between = false;
  /** The next track was given the element again by the player and it has not been started yet. */
  #takenOver = false;
  #loadAsked = false;
  #endTimer: ReturnType<typeof setTimeout> | undefined;
  #takeOverTimer: ReturnType<typeof setTimeout> | undefined;
  #failure: MediaError | null = null;
  /** The source is ended: nothing more can follow in it. */
  #sourceEnded = false;
  /**
   * A next track was given up after its frames may have gone in: nothing can follow the current
   * track in this source any more, and its end stops the element there.
   */
  #spoiled = false;
  /** The bytes appended to the source and queued for it. */
  #sourceBytes = 0;
  /**
   * Files (addresses without their query, which a fresh signature changes) whose source failed the
   * element: loaded again, they go to the element as addresses, as before, and are not joined.
   */
  #failedFiles = new Set<string>();

  constructor(deps: Partial<JoiningDeps> & { media: HTMLAudioElement }) {
    super();
    this.#deps = { ...defaultDeps(deps.media), ...deps };
    this.#media = deps.media;
    for (const type of MEDIA_EVENTS)
      this.#media.addEventListener(type, () => this.#fromMedia(type));
    // What sounds is one element across tracks; a tool that looks at the page's media elements
    // (the desktop tests do) finds each track's own view of it under this key.
    Object.defineProperty(this.#media, TRACK_VIEW, { value: this, configurable: true });
  }

  /** The element that sounds: a fresh start of its own pipeline is what the player avoids. */
  get media(): HTMLAudioElement {
    return this.#media;
  }

  get #joined(): boolean {
    return this.#current !== null;
  }

  // --- what the player reads -------------------------------------------------------------------

  get src(): string {
    return this.#joined ? this.#address : this.#media.src;
  }

  set src(url: string) {
    this.#assign(url);
  }

  get currentSrc(): string {
    return this.#joined ? this.#address : this.#media.currentSrc;
  }

  get currentTime(): number {
    const segment = this.#current;
    if (!segment) return this.#media.currentTime;
    if (this.#between) return this.#length(segment);
    const time = this.#media.currentTime - segment.start;
    return Math.max(0, segment.complete ? Math.min(time, segment.end - segment.start) : time);
  }

  set currentTime(seconds: number) {
    const segment = this.#current;
    if (!segment) {
      this.#media.currentTime = seconds;
      return;
    }
    // Moved after its end (Play at the end of the queue starts it over): the next track, if any
    // was appended, is no longer wanted.
    if (this.#between) this.#stayOnCurrent();
    const length = segment.complete ? segment.end - segment.start : Infinity;
    this.#media.currentTime = segment.start + Math.min(Math.max(0, seconds), length);
  }

  get duration(): number {
    const segment = this.#current;
    if (!segment) return this.#media.duration;
    return segment.complete ? this.#length(segment) : NaN;
  }

  get paused(): boolean {
    return this.#between || (this.#joined && this.#takenOver) || this.#media.paused;
  }

  get ended(): boolean {
    return this.#between || this.#media.ended;
  }

  get seeking(): boolean {
    return this.#media.seeking;
  }

  get readyState(): number {
    return this.#media.readyState;
  }

  get networkState(): number {
    const segment = this.#current;
    if (!segment) return this.#media.networkState;
    return segment.complete ? NETWORK_IDLE : this.#media.networkState;
  }

  get error(): MediaError | null {
    return this.#failure ?? this.#media.error;
  }

  get buffered(): Ranges {
    const segment = this.#current;
    const ranges = this.#media.buffered;
    if (!segment) return ranges;
    const end = segment.complete ? segment.end : Infinity;
    const kept: [number, number][] = [];
    for (let i = 0; i < ranges.length; i++) {
      const from = Math.max(ranges.start(i), segment.start);
      const to = Math.min(ranges.end(i), end);
      if (to > from) kept.push([from - segment.start, to - segment.start]);
    }
    return {
      length: kept.length,
      start: (i) => kept[i]?.[0] ?? 0,
      end: (i) => kept[i]?.[1] ?? 0,
    };
  }

  get volume(): number {
    return this.#media.volume;
  }

  set volume(value: number) {
    this.#media.volume = value;
  }

  get muted(): boolean {
    return this.#media.muted;
  }

  set muted(value: boolean) {
    this.#media.muted = value;
  }

  get preload(): HTMLMediaElement['preload'] {
    return this.#media.preload;
  }

  set preload(value: HTMLMediaElement['preload']) {
    this.#media.preload = value;
  }

  get playbackRate(): number {
    return this.#media.playbackRate;
  }

  getAttribute(name: string): string | null {
    if (name === 'src') return this.src || null;
    return this.#media.getAttribute(name);
  }

  removeAttribute(name: string): void {
    if (name !== 'src') return this.#media.removeAttribute(name);
    if (this.#joined) this.#address = '';
    else this.#media.removeAttribute('src');
  }

  // --- what the player does --------------------------------------------------------------------

  play(): Promise<void> {
    if (this.#joined && this.#takenOver) {
      // Sounding already: only the player's own view of it starts now.
      this.#takenOver = false;
      this.#tell('play');
      if (!this.#media.paused) this.#tell('playing');
      return Promise.resolve();
    }
    if (this.#between) this.#stayOnCurrent();
    return this.#media.play();
  }

  pause(): void {
    // Between two tracks the player stops the ended one; the next one goes on unless the player
    // does not take it over.
    if (this.#between) return;
    if (this.#joined && this.#takenOver) {
      this.#takenOver = false;
      this.#media.pause();
      return;
    }
    this.#media.pause();
  }

  load(): void {
    if (this.#between) {
      // The player empties the element to load the next track: that track already sounds here.
      this.#loadAsked = true;
      this.#address = '';
      this.#waitForTakeOver(TAKE_OVER_WAIT_MS);
      return;
    }
    // Right after an address is set (the player sets one and then loads it): setting it loaded it.
    if (this.#joined && this.#address) return;
    this.#leave();
    this.#media.load();
  }

  /**
   * The track that should follow the current one, or null for none: its frames are fetched and
   * appended after the current track's, so that the element goes on into it at the end. Only for a
   * current track played from a source of this element's own.
   */
  follow(url: string | null): void {
    const current = this.#current;
    if (!current || this.#between || this.#sourceEnded || this.#spoiled) return;
    if (this.#next && this.#next.url === url) return;
    if (this.#next) this.#dropNext();
    if (!url) {
      if (current.complete) this.#endSource();
      else this.#nothingFollows = true;
      return;
    }
    if (this.#spoiled) return;
    this.#nothingFollows = false;
    const next = this.#segment(url);
    this.#next = next;
    if (current.complete) next.start = current.end;
    void this.#feed(next);
  }

  /** Where the element stood at the last look for the end. */
  #lookedAt = -1;

  /** Told that nothing follows before the current track was all in: the source ends with it. */
  #nothingFollows = false;

  #endSource(): void {
    if (this.#sourceEnded) return;
    this.#sourceEnded = true;
    this.#queue({ kind: 'end' });
  }

  /** The address the element will go on into, if any. */
  get following(): string | null {
    return this.#next?.url ?? null;
  }

  // --- the media source ------------------------------------------------------------------------

  #assign(url: string): void {
    if (this.#between && this.#takeOver(url)) return;
    // The same track loaded again (the player's recovery of an element that stands still after a
    // seek) is still followed by the track that was to follow it.
    const following = this.#current && url === this.#current.url ? (this.#next?.url ?? null) : null;
    this.#leave();
    this.#failure = null;
    if (!/^https?:/.test(url)) {
      this.#media.src = url;
      return;
    }
    const source = this.#failedFiles.has(fileOf(url)) ? null : this.#deps.createSource();
    if (!source) {
      this.#media.src = url;
      return;
    }
    this.#address = url;
    this.#source = source;
    this.#sourceUrl = this.#deps.objectUrl(source);
    const segment = this.#segment(url);
    segment.start = 0;
    this.#current = segment;
    source.addEventListener(
      'sourceopen',
      () => {
        if (this.#source !== source) return;
        const buffer = source.addSourceBuffer(MIME);
        buffer.mode = 'sequence';
        buffer.addEventListener('updateend', () => this.#pump(buffer));
        buffer.addEventListener('error', () => this.#broken(segment));
        this.#buffer = buffer;
        this.#pump(buffer);
      },
      { once: true },
    );
    this.#media.src = this.#sourceUrl;
    void this.#feed(segment);
    if (following) this.follow(following);
  }

  #segment(url: string): Segment {
    return {
      url,
      start: NaN,
      end: NaN,
      complete: false,
      fetch: new AbortController(),
      begun: false,
    };
  }

  #length(segment: Segment): number {
    return segment.end - segment.start;
  }

  /**
   * Fetches a track's file and queues its frames for the source as they come. A file that is too
   * large, or is no MP3, is not joined: as the current track it goes to the element as an address.
   */
  async #feed(segment: Segment): Promise<void> {
    const signal = segment.fetch.signal;
    let response: Response;
    try {
      response = await this.#deps.fetch(segment.url, { signal });
    } catch {
      if (!signal.aborted) this.#broken(segment);
      return;
    }
    if (signal.aborted) return;
    const size = Number(response.headers.get('content-length') ?? NaN);
    const type = response.headers.get('content-type') ?? '';
    if (!response.ok || !response.body) return this.#broken(segment);
    const room = JOIN_MAX_BYTES - (segment === this.#current ? 0 : this.#sourceBytes);
    if (size > room || !/mpeg|mp3/.test(type)) {
      segment.fetch.abort();
      return this.#notJoinable(segment);
    }
    const reader = response.body.getReader();
    let head: Uint8Array<ArrayBuffer> | null = new Uint8Array(0);
    // The last 128 bytes wait for the end of the file: they may be an ID3v1 tag.
    let tail: Uint8Array<ArrayBuffer> = new Uint8Array(0);
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (signal.aborted) return;
        if (done) break;
        let bytes: Uint8Array = value;
        if (head) {
          head = concat(head, bytes);
          const skip = leadingNonAudio(head);
          if (skip === null) continue;
          bytes = head.subarray(Math.min(skip, head.length));
          head = null;
        }
        const held = concat(tail, bytes);
        const keep = Math.max(0, held.length - 128);
        tail = held.slice(keep);
        if (keep > 0)
          this.#queue({ kind: 'append', bytes: held.subarray(0, keep), segment, last: false });
      }
    } catch {
      if (!signal.aborted) this.#broken(segment);
      return;
    }
    if (head) tail = head.subarray(Math.min(leadingNonAudio(head) ?? 0, head.length));
    const bytes = tail.subarray(0, tail.length - trailingNonAudio(tail));
    this.#queue({ kind: 'append', bytes, segment, last: true });
  }

  #queue(operation: Operation): void {
    if (operation.kind === 'append') {
      this.#sourceBytes += operation.bytes.length;
      operation.segment.begun = true;
    }
    this.#operations.push(operation);
    if (this.#buffer) this.#pump(this.#buffer);
  }

  /** Hands the buffer its next piece of work once it is done with the last one. */
  #pump(buffer: SourceBuffer): void {
    if (buffer !== this.#buffer || buffer.updating) return;
    const done = this.#finished;
    this.#finished = null;
    if (done) this.#appended(done);
    const operation = this.#operations.shift();
    if (!operation) return;
    try {
      if (operation.kind === 'append') {
        this.#finished = operation;
        if (this.#source?.readyState === 'ended' || operation.bytes.length > 0)
          buffer.appendBuffer(operation.bytes);
        else this.#pump(buffer);
      } else if (this.#source?.readyState === 'open') {
        this.#source.endOfStream();
        this.#pump(buffer);
      } else {
        this.#pump(buffer);
      }
    } catch {
      // The source is closed (the element was given something else): nothing more goes in.
      this.#operations = [];
      this.#finished = null;
    }
  }

  #finished: Extract<Operation, { kind: 'append' }> | null = null;

  /** A piece of a track is in the source; at its last piece the track's stretch is known. */
  #appended(operation: Extract<Operation, { kind: 'append' }>): void {
    const segment = operation.segment;
    if (!operation.last || (segment !== this.#current && segment !== this.#next)) return;
    const ranges = this.#buffer?.buffered;
    segment.end = ranges && ranges.length ? ranges.end(ranges.length - 1) : 0;
    segment.complete = true;
    if (segment === this.#current) {
      this.#tell('durationchange');
      const next = this.#next;
      if (next) next.start = segment.end;
      else if (this.#nothingFollows) this.#endSource();
    }
    this.#lookForEnd();
  }

  /** The source cannot take this track: as the current one it goes to the element as an address. */
  #notJoinable(segment: Segment): void {
    if (segment === this.#next) {
      this.#next = null;
      return;
    }
    if (segment !== this.#current) return;
    const url = segment.url;
    this.#leave();
    this.#media.src = url;
    if (this.#wantsPlay) void this.#media.play().catch(() => {});
  }

  /** Asked to play before the media source was in hand: the element plays once it has data. */
  get #wantsPlay(): boolean {
    return !this.#media.paused;
  }

  #broken(segment: Segment): void {
    if (segment === this.#next) {
      this.#dropNext();
      return;
    }
    if (segment !== this.#current) return;
    this.#failure = {
      code: MEDIA_ERR_NETWORK,
      message: 'The track could not be fetched',
    } as MediaError;
    this.#tell('error');
  }

  #dropNext(): void {
    const next = this.#next;
    if (!next) return;
    next.fetch.abort();
    this.#next = null;
    this.#operations = this.#operations.filter((o) => o.kind !== 'append' || o.segment !== next);
    // What of it went in stays (a removal ahead of where the element plays is heard as well).
    if (next.begun) this.#spoiled = true;
  }

  /** Gives up the source and everything in it; the element is left for the caller to set. */
  #leave(): void {
    clearTimeout(this.#endTimer);
    clearTimeout(this.#takeOverTimer);
    this.#current?.fetch.abort();
    this.#next?.fetch.abort();
    this.#current = this.#next = null;
    this.#between = this.#takenOver = this.#loadAsked = false;
    this.#sourceEnded = this.#nothingFollows = this.#spoiled = false;
    this.#sourceBytes = 0;
    this.#operations = [];
    this.#finished = null;
    this.#buffer = null;
    this.#source = null;
    this.#address = '';
    if (this.#sourceUrl) {
      this.#deps.revokeUrl(this.#sourceUrl);
      this.#sourceUrl = '';
      this.#media.removeAttribute('src');
    }
  }

  // --- the join --------------------------------------------------------------------------------

  /**
   * Looks for the end of the current track when it is due: a time report can come a quarter of a
   * second late, and the player must hear of the end when the sound changes.
   */
  #lookForEnd(): void {
    clearTimeout(this.#endTimer);
    const segment = this.#current;
    if (!segment?.complete || this.#between) return;
    const time = this.#media.currentTime;
    const left = segment.end - time;
    if (this.#media.paused) return;
    if (left <= END_SLACK_S) {
      this.#reachedEnd();
      return;
    }
    if (!this.#next && left < STANDING_AT_END_S && time === this.#lookedAt) this.#endSource();
    this.#lookedAt = time;
    const rate = this.#media.playbackRate || 1;
    this.#endTimer = setTimeout(
      () => this.#lookForEnd(),
      Math.max(1, (left * 1000) / rate - END_LOOK_MS),
    );
  }

  #reachedEnd(): void {
    const next = this.#next;
    const end = this.#current?.end ?? 0;
    const ranges = this.#media.buffered;
    const reach = ranges.length ? ranges.end(ranges.length - 1) : 0;
    if (!next || next.start !== end || !(reach > next.start)) {
      if (next) this.#dropNext();
      if (reach > end + END_SLACK_S) {
        // Frames of a track no longer wanted follow: the element stops at this track's end.
        this.#media.pause();
        this.#between = true;
        this.#tell('timeupdate');
        this.#tell('pause');
        this.#tell('ended');
        return;
      }
      // Nothing in hand to go on into: the source ends with this track, and the element's own
      // "ended" follows.
      this.#endSource();
      return;
    }
    this.#between = true;
    this.#loadAsked = false;
    this.#tell('timeupdate');
    this.#tell('pause');
    this.#tell('ended');
    // The player loads the next track in the same task when it goes on; otherwise it stops here.
    this.#waitForTakeOver(0);
  }

  #waitForTakeOver(ms: number): void {
    clearTimeout(this.#takeOverTimer);
    this.#takeOverTimer = setTimeout(() => {
      if (!this.#between || (ms === 0 && this.#loadAsked)) return;
      this.#stayOnCurrent();
      this.#media.pause();
      this.#between = true;
    }, ms);
  }

  /**
   * The player sets an address after the current track ended: the next track's, which sounds
   * already (true), or another.
   */
  #takeOver(url: string): boolean {
    const next = this.#next;
    clearTimeout(this.#takeOverTimer);
    if (!next || url !== next.url || this.#media.paused) {
      this.#between = false;
      return false;
    }
    this.#current = next;
    this.#next = null;
    this.#address = url;
    this.#between = false;
    this.#takenOver = true;
    this.#loadAsked = false;
    queueMicrotask(() => {
      if (this.#current !== next) return;
      for (const type of LOADED_EVENTS) this.#tell(type);
      this.#lookForEnd();
    });
    // Not started by the player in this task: it stays stopped.
    setTimeout(() => {
      if (this.#current === next && this.#takenOver) {
        this.#takenOver = false;
        this.#media.pause();
      }
    }, 0);
    return true;
  }

  /** The next track is not wanted after all: the element stays on the current one. */
  #stayOnCurrent(): void {
    this.#between = false;
    this.#takenOver = false;
    clearTimeout(this.#takeOverTimer);
    if (this.#next) this.#dropNext();
  }

  // --- events ----------------------------------------------------------------------------------

  #tell(type: string): void {
    this.dispatchEvent(new Event(type));
  }

  #fromMedia(type: string): void {
    if (!this.#joined) {
      this.#tell(type);
      return;
    }
    // The next track sounds while the player still stands at the end of the last one, or has not
    // started it yet: its reports are not the player's.
    if (this.#between || (this.#takenOver && type !== 'volumechange')) return;
    const segment = this.#current;
    if (type === 'durationchange' || (type === 'ended' && !this.#media.ended)) return;
    if (
      type === 'timeupdate' &&
      segment?.complete &&
      this.#media.currentTime >= segment.end - END_SLACK_S
    ) {
      this.#lookForEnd();
      if (this.#between) return;
    }
    if (type === 'playing' || type === 'seeked' || type === 'timeupdate' || type === 'ratechange')
      this.#lookForEnd();
    if (type === 'pause') clearTimeout(this.#endTimer);
    if (type === 'error' && segment) this.#failedFiles.add(fileOf(segment.url));
    if (type === 'waiting' && segment?.complete && !this.#next) {
      if (segment.end - this.#media.currentTime < STANDING_AT_END_S) this.#endSource();
    }
    this.#tell(type);
  }
}

function fileOf(url: string): string {
  return url.split('?')[0] ?? url;
}

/** A copy of both, one after the other, in a buffer of its own (what a source buffer takes). */
function concat(a: Uint8Array, b: Uint8Array): Uint8Array<ArrayBuffer> {
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a);
  joined.set(b, a.length);
  return joined;
}

let pageElement: JoiningAudio | null = null;

/** The section's one joining element over the page's audio element, kept across visits. */
export function pageJoiningAudio(media: () => HTMLAudioElement): HTMLAudioElement {
  pageElement ??= new JoiningAudio({ media: media() });
  return pageElement as unknown as HTMLAudioElement;
}
