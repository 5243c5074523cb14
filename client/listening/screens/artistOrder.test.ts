import { expect, test } from 'vitest';
import type { PreparedTrack } from '../api/types';
import { latestOrder, rankText, standingText, styleBars, topOrder } from './artistOrder';

const t = (id: string, elo: number, created_at?: string) =>
  ({ id, elo, created_at }) as unknown as PreparedTrack;

const tracks = [
  t('a', 1200, '2024-05-01T10:00:00Z'),
  t('b', 1500),
  t('c', 900, '2025-01-02T00:00:00Z'),
  t('d', 1350, 'not a date'),
  t('e', 1500, '2024-05-01T11:00:00Z'),
];

test.each([
  ['TOP TRACKS: highest rating first, ties in service order', topOrder, ['b', 'e', 'd', 'a', 'c']],
  [
    'LATEST: newest first, missing or unreadable dates last',
    latestOrder,
    ['c', 'e', 'a', 'b', 'd'],
  ],
])('%s', (_name, order, ids) => {
  expect(order(tracks).map((x) => x.id)).toEqual(ids);
  expect(tracks.map((x) => x.id)).toEqual(['a', 'b', 'c', 'd', 'e']);
});

test('style profile: one bar per tag, rounded percentage on a scale of ten', () => {
  expect(styleBars({ Rock: 37.4, Jazz: 100, Pop: 0.4 })).toEqual([
    { tag: 'Rock', value: 3.7, width: 37 },
    { tag: 'Jazz', value: 10, width: 100 },
    { tag: 'Pop', value: 0, width: 0 },
  ]);
  expect(styleBars(undefined)).toEqual([]);
});

test.each([
  [3, 12, '#3', 'TOP 12%'],
  [null, undefined, '—', '—'],
  [0, 0, '#0', 'TOP 0%'],
])('rank %j and standing %j read %j and %j', (rank, top, rankLabel, topLabel) => {
  expect(rankText(rank)).toBe(rankLabel);
  expect(standingText(top)).toBe(topLabel);
});
