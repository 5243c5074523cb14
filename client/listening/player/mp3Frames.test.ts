import { describe, expect, test } from 'vitest';
import { leadingNonAudio, trailingNonAudio } from './mp3Frames';

/** A frame header (4 bytes) followed by `tag` where a LAME/Xing tag would be, in a frame of zeros. */
function frame(header: number[], side: number, tag: string, size = 600): number[] {
  const bytes = new Array<number>(size).fill(0);
  bytes.splice(0, 4, ...header);
  for (let i = 0; i < tag.length; i++) bytes[4 + side + i] = tag.charCodeAt(i);
  return bytes;
}

function id3(length: number): number[] {
  const body = length - 10;
  return [
    0x49,
    0x44,
    0x33,
    4,
    0,
    0,
    (body >> 21) & 0x7f,
    (body >> 14) & 0x7f,
    (body >> 7) & 0x7f,
    body & 0x7f,
  ].concat(new Array<number>(body).fill(0));
}

// MPEG 2 layer III, 48 kb/s, 22,050 Hz, mono (the demo's files): 72 * 48000 / 22050 = 156 bytes.
const MPEG2_MONO_48 = [0xff, 0xf3, 0x60, 0xc4];
// MPEG 1 layer III, 128 kb/s, 44,100 Hz, stereo, padded: 144 * 128000 / 44100 + 1 = 418 bytes.
const MPEG1_STEREO_128_PADDED = [0xff, 0xfb, 0x92, 0x04];

describe('the bytes in front of an MP3 file’s sound', () => {
  test.each([
    ['an Info frame (MPEG 2, mono)', frame(MPEG2_MONO_48, 9, 'Info'), 156],
    ['a Xing frame (MPEG 1, stereo, padded)', frame(MPEG1_STEREO_128_PADDED, 32, 'Xing'), 418],
    [
      'an ID3v2 tag, then a Xing frame',
      id3(300).concat(frame(MPEG1_STEREO_128_PADDED, 32, 'Xing')),
      718,
    ],
    ['a frame of sound: nothing to leave out', frame(MPEG2_MONO_48, 9, 'sond'), 0],
    ['an ID3v2 tag, then sound', id3(40).concat(frame(MPEG2_MONO_48, 9, '')), 40],
    ['bytes that are no MP3 frame', [1, 2, 3, 4, 5, 6, 7, 8], 0],
  ])('%s', (_case, bytes, expected) => {
    expect(leadingNonAudio(Uint8Array.from(bytes))).toBe(expected);
  });

  test('too few bytes to tell: the tag’s header, the tag itself, or the frame up to its tag', () => {
    const whole = id3(300).concat(frame(MPEG1_STEREO_128_PADDED, 32, 'Xing'));
    for (const length of [2, 9, 305, 300 + 4 + 32 + 2])
      expect(leadingNonAudio(Uint8Array.from(whole.slice(0, length))), `${length} bytes`).toBe(
        null,
      );
  });

  test('an ID3v1 tag at the end is left out; a file that merely ends in "TAG" bytes elsewhere is not', () => {
    const tag = [0x54, 0x41, 0x47].concat(new Array<number>(125).fill(0));
    expect(trailingNonAudio(Uint8Array.from(new Array<number>(50).fill(7).concat(tag)))).toBe(128);
    expect(trailingNonAudio(Uint8Array.from(tag.concat([1])))).toBe(0);
    expect(trailingNonAudio(Uint8Array.from([0x54, 0x41, 0x47]))).toBe(0);
  });
});
