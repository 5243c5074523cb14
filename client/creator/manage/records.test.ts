import { expect, test } from 'vitest';
import { albumTrack, freshPictureUrl, instagramHandle, releaseText } from './records';

test.each([
  ['@@nova', 'nova'],
  ['@@@', null],
  ['  nova ', 'nova'],
  ['', null],
  ['no@va', 'no@va'],
])('instagram entry %j is stored as %j', (text, handle) => {
  expect(instagramHandle(text)).toBe(handle);
});

test.each([
  ['uploaded', 'http://cdn/p/new.jpg', 'http://cdn/p/old.jpg?t=1', 'http://cdn/p/new.jpg'],
  ['uploaded', null, 'http://cdn/p/old.jpg?t=1', 'http://cdn/p/old.jpg?t=42'],
  ['uploaded', null, 'http://cdn/p/old.jpg', 'http://cdn/p/old.jpg?t=42'],
  ['uploaded', null, null, null],
  ['removed', null, 'http://cdn/p/old.jpg', null],
] as const)('picture %s, answered %j (was %j)', (change, answered, previous, shown) => {
  expect(freshPictureUrl(answered, previous, change, 42)).toBe(shown);
});

test('a single moved into an album keeps only what the album lists', () => {
  const moved = albumTrack({
    id: 't1',
    title: 'Song',
    elo: 1200,
    duration: '3:00',
    artists: [],
    tags: ['rock'],
    total_saves: 4,
    status: 'APPROVED',
  });
  expect(moved).toEqual({
    id: 't1',
    title: 'Song',
    elo: 1200,
    isLiked: false,
    duration: '3:00',
    artists: [],
    tags: ['rock'],
  });
});

test.each([
  ['None', ''],
  [null, ''],
  ['2024-03-01', '2024-03-01'],
])('release date %j shows %j', (date, text) => {
  expect(releaseText(date)).toBe(text);
});
