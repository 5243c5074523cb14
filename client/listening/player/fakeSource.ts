import { FakeAudio } from './fakeAudio';
import { JoiningAudio } from './joiningAudio';

/** A track's file as the fake source reads it: every BYTES_PER_SECOND bytes are a second of sound. */
export const BYTES_PER_SECOND = 100;

/** A file of `seconds` of sound, with `id3` bytes of an ID3v2 tag in front when given. */
export function fakeFile(seconds: number, id3 = 0): Uint8Array {
  const bytes = new Uint8Array(id3 + seconds * BYTES_PER_SECOND);
  if (id3 > 0) {
    bytes.set([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, id3 - 10]);
  }
  return bytes;
}

/** A source buffer in sequence mode: appends extend one range, each a task later. */
class FakeSourceBuffer extends EventTarget {
  mode = 'segments';
  updating = false;
  timestampOffset = 0;
  end = 0;
  /** Everything appended, in order, for tests to read. */
  appended: number[] = [];
  constructor(private media: FakeAudio) {
    super();
  }
  get buffered() {
    const end = this.end;
    const start = this.start;
    return end > start
      ? { length: 1, start: () => start, end: () => end }
      : { length: 0, start: () => 0, end: () => 0 };
  }
  start = 0;
  #later(change: () => void): void {
    this.updating = true;
    setTimeout(() => {
      change();
      this.updating = false;
      this.media.duration = this.end;
      this.media.buffered = this.buffered;
      if (this.end > 0 && this.media.readyState < 4) this.media.canPlay(this.end);
      this.dispatchEvent(new Event('updateend'));
    }, 0);
  }
  appendBuffer(bytes: Uint8Array): void {
    this.appended.push(bytes.length);
    this.#later(() => {
      if (this.end < this.timestampOffset) this.end = this.timestampOffset;
      this.end += bytes.length / BYTES_PER_SECOND;
      this.timestampOffset = this.end;
    });
  }
  remove(from: number, to: number): void {
    this.#later(() => {
      if (from <= this.start) this.start = Math.min(to, this.end);
      else if (to >= this.end) this.end = Math.max(from, this.start);
    });
  }
}

export class FakeMediaSource extends EventTarget {
  readyState: 'closed' | 'open' | 'ended' = 'closed';
  buffers: FakeSourceBuffer[] = [];
  ends = 0;
  constructor(private media: FakeAudio) {
    super();
  }
  open(): void {
    this.readyState = 'open';
    this.dispatchEvent(new Event('sourceopen'));
  }
  addSourceBuffer(): FakeSourceBuffer {
    const buffer = new FakeSourceBuffer(this.media);
    this.buffers.push(buffer);
    return buffer;
  }
  endOfStream(): void {
    this.ends += 1;
    this.readyState = 'ended';
  }
}

export interface FakeLine {
  media: FakeAudio;
  audio: JoiningAudio;
  sources: FakeMediaSource[];
  /** Every address fetched, in order. */
  fetched: string[];
  /** The files the line serves, by address; anything else is a 404. */
  files: Map<string, { bytes: Uint8Array; type?: string }>;
}

/**
 * A joining element over a fake element, a fake media source and a fake network: each address is
 * fetched in one piece (a task later) and its source opens when the element is given its address.
 */
export function fakeLine(): FakeLine {
  const media = new FakeAudio();
  const sources: FakeMediaSource[] = [];
  const fetched: string[] = [];
  const files = new Map<string, { bytes: Uint8Array; type?: string }>();
  const urls = new Map<string, FakeMediaSource>();
  const realSrc = Object.getOwnPropertyDescriptor(media, 'src');
  let src = realSrc?.value ?? '';
  Object.defineProperty(media, 'src', {
    get: () => src,
    set: (value: string) => {
      src = value;
      media.load();
      const source = urls.get(value);
      if (source) setTimeout(() => source.open(), 0);
    },
  });
  const audio = new JoiningAudio({
    media: media as unknown as HTMLAudioElement,
    createSource: () => {
      const source = new FakeMediaSource(media);
      sources.push(source);
      return source as unknown as MediaSource;
    },
    objectUrl: (source) => {
      const url = `blob:app://app/${sources.length}`;
      urls.set(url, source as unknown as FakeMediaSource);
      return url;
    },
    revokeUrl: (url) => urls.delete(url),
    fetch: async (url) => {
      fetched.push(url);
      await new Promise((done) => setTimeout(done, 0));
      const file = files.get(url);
      if (!file) return new Response('missing', { status: 404 });
      return new Response(file.bytes.slice(), {
        headers: {
          'content-type': file.type ?? 'audio/mpeg',
          'content-length': String(file.bytes.length),
        },
      });
    },
  });
  return { media, audio, sources, fetched, files };
}
