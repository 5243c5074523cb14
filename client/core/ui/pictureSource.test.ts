import { describe, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

const { pictureSource } = await import('./pictureSource');

const config = {
  PUBLIC_STATIC_ENDPOINT: 'http://127.0.0.1:17800/static',
  PUBLIC_S3_CDN_ENDPOINT: 'https://cdn.example.test/',
};
const cover = 'http://127.0.0.1:17800/static/pics/album-al01.jpg';

describe('pictureSource', () => {
  test.each([
    // A track row, a card and a header: the 1x and 2x copies.
    [cover, 40, { src: `${cover}?w=64`, srcset: `${cover}?w=64 1x, ${cover}?w=128 2x` }],
    [cover, 176, { src: `${cover}?w=200`, srcset: `${cover}?w=200 1x, ${cover}?w=400 2x` }],
    [cover, 200, { src: `${cover}?w=200`, srcset: `${cover}?w=200 1x, ${cover}?w=400 2x` }],
    // Wider than any copy at 2x, or at all: the stored picture.
    [cover, 384, { src: `${cover}?w=400`, srcset: `${cover}?w=400 1x, ${cover} 2x` }],
    [cover, 500, { src: cover }],
    // The CDN's folder too, with other query values and a fragment kept.
    [
      'https://cdn.example.test/a/b.WEBP?v=2#x',
      32,
      {
        src: 'https://cdn.example.test/a/b.WEBP?v=2&w=64#x',
      },
    ],
    [
      'http://127.0.0.1:17800/static/uploads/avatar-1-x.png',
      100,
      {
        src: 'http://127.0.0.1:17800/static/uploads/avatar-1-x.png?w=128',
        srcset:
          'http://127.0.0.1:17800/static/uploads/avatar-1-x.png?w=128 1x, http://127.0.0.1:17800/static/uploads/avatar-1-x.png?w=200 2x',
      },
    ],
  ])('%s at %i px', (url, width, expected) => {
    expect(pictureSource(url, width, config)).toEqual(expected);
  });

  test.each([
    ['', 176],
    ['data:image/png;base64,iVBORw0KGgo=', 176],
    ['blob:app://app/0b5c1f1e-5d2a-4d7e-9a55-1c3a1b2c3d4e', 176],
    ['https://elsewhere.example.test/static/pics/a.jpg', 176],
    ['http://127.0.0.1:17800/staticky/a.jpg', 176],
    ['http://127.0.0.1:17800/static/artist/default.gif', 176],
    ['http://127.0.0.1:17800/static/pics/a.svg', 176],
    [`${cover}?w=128`, 176],
    ['/images/brennavox-logo.png', 176],
    [cover, 0],
    [cover, Number.NaN],
  ])('%s at %s px passes through', (url, width) => {
    expect(pictureSource(url, width, config)).toEqual({ src: url });
  });

  test('nothing is rewritten where the service folders are not configured', () => {
    expect(pictureSource(cover, 176, {})).toEqual({ src: cover });
    expect(pictureSource(null, 176, config)).toEqual({ src: '' });
  });
});
