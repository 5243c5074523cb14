import dayjs from 'dayjs';
import type { NotificationRecord } from '$core/notifications/notificationStore';

export const RECENT_DAYS = 14;

/**
 * The same local clock time 14 calendar days back: across a change of daylight-saving time that is
 * an hour more or less than 14 × 24 hours, which is what a person counting days expects.
 */
export function recentCutoff(now: Date): Date {
  const cutoff = new Date(now);
  cutoff.setDate(cutoff.getDate() - RECENT_DAYS);
  return cutoff;
}

/** What the page lists: every unread notification, and the read ones of the last 14 days. */
export function recentNotifications(
  list: NotificationRecord[],
  now: Date = new Date(),
): NotificationRecord[] {
  const cutoff = recentCutoff(now).getTime();
  return list.filter(
    (record) => record.is_read === false || new Date(record.created_at).getTime() >= cutoff,
  );
}

/** "5 January 2026, 14:03" in local time. */
export function notificationTime(createdAt: string): string {
  return dayjs(createdAt).format('D MMMM YYYY, HH:mm');
}
