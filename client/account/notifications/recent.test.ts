import { afterAll, beforeAll, expect, test } from 'vitest';
import type { NotificationRecord } from '$core/notifications/notificationStore';
import { notificationTime, recentNotifications } from './recent';

// A zone with daylight-saving time: clocks go forward on 29 March 2026, so the 14 calendar days
// before 5 April 14:00 are 14 × 24 − 1 hours long.
const zone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Berlin';
});
afterAll(() => {
  process.env.TZ = zone;
});

const rec = (created_at: string, is_read: boolean): NotificationRecord => ({
  message: created_at,
  created_at,
  is_read,
});

test.each([
  // the same local clock time 14 days back is the first moment shown
  ['2026-03-22T14:00:00+01:00', true, true],
  ['2026-03-22T13:59:59+01:00', true, false],
  // 14 × 24 hours back lies an hour later than the cutoff: a plain millisecond count would be wrong
  ['2026-03-22T13:30:00+01:00', true, false],
  ['2026-03-16T10:00:00+01:00', true, false],
  ['2026-03-16T10:00:00+01:00', false, true],
  ['2026-04-05T13:00:00+02:00', true, true],
])('created %s, read %s: shown %s', (createdAt, isRead, shown) => {
  const now = new Date('2026-04-05T14:00:00+02:00');
  expect(recentNotifications([rec(createdAt, isRead)], now)).toHaveLength(shown ? 1 : 0);
});

test('the order of the store is kept', () => {
  const now = new Date('2026-04-05T14:00:00+02:00');
  const list = [
    rec('2026-04-05T10:00:00+02:00', true),
    rec('2026-01-01T10:00:00+01:00', false),
    rec('2026-03-01T10:00:00+01:00', true),
    rec('2026-04-01T10:00:00+02:00', false),
  ];
  expect(recentNotifications(list, now).map((n) => n.message)).toEqual([
    '2026-04-05T10:00:00+02:00',
    '2026-01-01T10:00:00+01:00',
    '2026-04-01T10:00:00+02:00',
  ]);
});

test('times are written day, month name, year and the 24-hour local time', () => {
  expect(notificationTime('2026-01-05T13:03:00Z')).toBe('5 January 2026, 14:03');
});
