/**
 * Where an MP3 file's audio frames begin. A media source plays every byte appended to it as audio,
 * so what is not sound is left out: the ID3v2 tag in front, and the LAME/Xing frame (a frame of the
 * stream that holds the file's metadata, which a decoder given it plays as one frame of silence,
 * 24-26 ms, at every join).
 */

const BITRATES_MPEG1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
const BITRATES_MPEG2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160];
const RATES = [
  [11025, 12000, 8000], // MPEG 2.5
  null,
  [22050, 24000, 16000], // MPEG 2
  [44100, 48000, 32000], // MPEG 1
] as const;

/** A byte, 0 past the end (every caller checks the length it needs first). */
function at(bytes: Uint8Array, index: number): number {
  return bytes[index] ?? 0;
}

/** The length of the ID3v2 tag at the start, 0 without one; null while its header is incomplete. */
function id3Length(bytes: Uint8Array): number | null {
  if (bytes.length < 3) return null;
  if (at(bytes, 0) !== 0x49 || at(bytes, 1) !== 0x44 || at(bytes, 2) !== 0x33) return 0;
  if (bytes.length < 10) return null;
  const size =
    ((at(bytes, 6) & 0x7f) << 21) | ((at(bytes, 7) & 0x7f) << 14) | ((at(bytes, 8) & 0x7f) << 7);
  const footer = at(bytes, 5) & 0x10 ? 10 : 0;
  return 10 + (size | (at(bytes, 9) & 0x7f)) + footer;
}

interface FrameHeader {
  length: number;
  /** Where a LAME/Xing tag would start, from the frame's first byte. */
  tagAt: number;
}

function frameHeader(bytes: Uint8Array, from: number): FrameHeader | null {
  if (at(bytes, from) !== 0xff || (at(bytes, from + 1) & 0xe0) !== 0xe0) return null;
  const version = (at(bytes, from + 1) >> 3) & 3;
  const layer = (at(bytes, from + 1) >> 1) & 3;
  const rates = RATES[version];
  // Layer III only: the media source is given MP3.
  if (!rates || layer !== 1) return null;
  const mpeg1 = version === 3;
  const kbps = (mpeg1 ? BITRATES_MPEG1 : BITRATES_MPEG2)[at(bytes, from + 2) >> 4];
  const hz = rates[(at(bytes, from + 2) >> 2) & 3];
  if (!kbps || !hz) return null;
  const padding = (at(bytes, from + 2) >> 1) & 1;
  const mono = at(bytes, from + 3) >> 6 === 3;
  const side = mpeg1 ? (mono ? 17 : 32) : mono ? 9 : 17;
  return {
    length: Math.floor(((mpeg1 ? 144 : 72) * kbps * 1000) / hz) + padding,
    tagAt: 4 + side,
  };
}

/**
 * How many bytes at the start of a file are not audio: `null` while `head` (the first bytes of the
 * file) is too short to tell. A head that does not start with a frame after the tag is left as it is
 * (0 or the tag's length): the media source decides what it makes of it.
 */
export function leadingNonAudio(head: Uint8Array): number | null {
  const tag = id3Length(head);
  if (tag === null) return null;
  if (head.length < tag + 4) return null;
  const header = frameHeader(head, tag);
  if (!header) return tag;
  const end = tag + header.tagAt + 4;
  if (head.length < end) return null;
  const name = String.fromCharCode(...head.subarray(tag + header.tagAt, end));
  return name === 'Xing' || name === 'Info' ? tag + header.length : tag;
}

/** The length of an ID3v1 tag at the end of `tail` (the file's last bytes), 0 without one. */
export function trailingNonAudio(tail: Uint8Array): number {
  const from = tail.length - 128;
  if (from < 0) return 0;
  return at(tail, from) === 0x54 && at(tail, from + 1) === 0x41 && at(tail, from + 2) === 0x47
    ? 128
    : 0;
}
