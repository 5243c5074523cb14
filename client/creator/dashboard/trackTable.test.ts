import { describe, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import type { CreatorTrack } from '../api/types';
import {
  INITIAL_SORT,
  MINUTE_RATE,
  bvxText,
  dateText,
  incomePerStream,
  listeningRate,
  listeningTime,
  nextSort,
  ratingText,
  revenueText,
  revenueUnits,
  royaltyShare,
  sortTracks,
  type SortKey,
} from './trackTable';

const t = (id: string, fields: Partial<CreatorTrack> = {}): CreatorTrack => ({
  id,
  title: id,
  ...fields,
});

const tracks = [
  t('b', { elo: 1200, total_saves: 3, created_at: '2026-02-01T00:00:00Z', status: 'PENDING' }),
  t('A', { elo: 1100, total_saves: 1, status: 'APPROVED' }),
  t('c', { elo: 1200, created_at: '2025-01-01T00:00:00Z', total_listening_seconds: 30 }),
  t('d', { elo: 1300, total_saves: 1, total_listening_seconds: 3600 }),
];

describe('sorting', () => {
  test.each<[SortKey, 'asc' | 'desc', string[]]>([
    ['name', 'asc', ['A', 'b', 'c', 'd']],
    ['name', 'desc', ['d', 'c', 'b', 'A']],
    // Equal ratings keep their order in both directions.
    ['rank', 'asc', ['A', 'b', 'c', 'd']],
    ['rank', 'desc', ['d', 'b', 'c', 'A']],
    // A missing count is 0, a missing date the epoch.
    ['saves', 'asc', ['c', 'A', 'd', 'b']],
    ['upload_date', 'asc', ['A', 'd', 'c', 'b']],
    ['revenue', 'desc', ['d', 'c', 'b', 'A']],
    ['status', 'asc', ['c', 'd', 'A', 'b']],
  ])('%s %s', (key, direction, order) => {
    expect(sortTracks(tracks, { key, direction }).map((track) => track.id)).toEqual(order);
  });

  test('first RANK click sorts ascending, the same key reverses, another key starts ascending', () => {
    const first = nextSort(INITIAL_SORT, 'rank', false);
    expect(first).toEqual({ key: 'rank', direction: 'asc' });
    const second = nextSort(first, 'rank', true);
    expect(second).toEqual({ key: 'rank', direction: 'desc' });
    expect(nextSort(second, 'saves', true)).toEqual({ key: 'saves', direction: 'asc' });
  });
});

describe('formats', () => {
  test.each([
    [undefined, '< 1 min'],
    [59, '< 1 min'],
    [125, '2 min'],
    [3599, '59 min'],
    [3600, '1h'],
    [3660, '1h 1m'],
    [7322, '2h 2m'],
  ])('listening time of %s s', (seconds, text) => {
    expect(listeningTime(seconds)).toBe(text);
  });

  test.each([
    // seconds, price per second, share, revenue cell
    [300, undefined, undefined, '2.000 BVX'],
    [0, undefined, undefined, '—'],
    [300, '0.001', '0.4', '0.120 BVX'],
    [1, '0.001', '0.7', '0.001 BVX'],
    // 10^9 seconds at 1/60 BVX a second: exact, no float drift.
    [1_000_000_000, undefined, '0.4', '6666666.667 BVX'],
  ])('revenue of %s s at %s with share %s', (seconds, price, share, text) => {
    expect(revenueText(seconds, listeningRate(price), royaltyShare(share))).toBe(text);
  });

  test('revenue is exact in units', () => {
    expect(revenueUnits(7, listeningRate('0.001'), royaltyShare('0.7'))).toBe(
      4_900_000_000_000_000n,
    );
    expect(revenueUnits(3, MINUTE_RATE, royaltyShare(undefined))).toBe(20_000_000_000_000_000n);
  });

  test.each([
    ['3:30', undefined, '1.40'],
    ['', undefined, '0.00'],
    [null, undefined, '0.00'],
    ['3:30', '0.001', '0.08'],
  ])('income per stream of %j at %s', (duration, price, text) => {
    expect(incomePerStream(duration, listeningRate(price), royaltyShare(undefined))).toBe(text);
  });

  test.each([
    ['abc', 400_000_000_000_000_000n],
    ['1.5', 400_000_000_000_000_000n],
    ['0.25', 250_000_000_000_000_000n],
  ])('share setting %j', (text, units) => {
    expect(royaltyShare(text)).toBe(units);
  });

  test('rounding half up to the shown decimals', () => {
    expect(bvxText(1_234_500_000_000_000_000n, 3)).toBe('1.235');
    expect(bvxText(999_600_000_000_000_000n, 3)).toBe('1.000');
  });
});

test.each([
  [1472.81, '1473'],
  [null, '—'],
])('rating %s reads %s', (elo, text) => {
  expect(ratingText(elo)).toBe(text);
});

test('an upload date is the local day of the timestamp', () => {
  const stamp = new Date(2026, 0, 1, 0, 30).toISOString();
  expect(dateText(stamp)).toBe('2026-01-01');
  expect(dateText(undefined)).toBe('—');
});
