import { get, writable } from 'svelte/store';
import { authRequest, type RequestResult } from '$core/api/makeRequest';
import { userStore } from '$core/session/userStore';

export interface NotificationRecord {
  message: string;
  created_at: string;
  is_read: boolean;
  [field: string]: unknown;
}

export const notifications = writable<NotificationRecord[]>([]);
export const hasUnread = writable(false);

export function getNotifications(token: string): Promise<RequestResult<NotificationRecord[]>> {
  return authRequest<NotificationRecord[]>(token, '/notifications/');
}

export function readAllNotifications(token: string): Promise<RequestResult> {
  return authRequest(token, '/notifications/read-all', 'POST');
}

function token(): string {
  return get(userStore).jwt ?? '';
}

/** Replaces the list from the service; a failure changes nothing. */
export async function loadNotifications(): Promise<void> {
  try {
    const result = await getNotifications(token());
    if (result.data && Array.isArray(result.data)) {
      notifications.set(result.data);
      hasUnread.set(result.data.some((record) => record.is_read === false));
    }
  } catch (failure) {
    console.error('Failed to load notifications:', failure);
  }
}

/** New records from the update socket go in front, in the order received. */
export function receiveNotifications(records: NotificationRecord[]): void {
  notifications.update((list) => [...records, ...list]);
  hasUnread.set(true);
}

/**
 * Marks read what the user saw when asking: a notification the socket brings while the request is
 * out was not covered by it and stays unread. An error or exception changes nothing and shows nothing.
 */
export async function markAllRead(): Promise<void> {
  const present = get(notifications);
  const records = new Set(present);
  const ids = new Set(present.map((record) => record.id).filter((id) => id !== undefined));
  const covered = (record: NotificationRecord) =>
    records.has(record) || (record.id !== undefined && ids.has(record.id));
  try {
    const result = await readAllNotifications(token());
    if (result.error) return;
    const next = get(notifications).map((record) =>
      covered(record) ? { ...record, is_read: true } : record,
    );
    notifications.set(next);
    hasUnread.set(next.some((record) => record.is_read === false));
  } catch {
    // the bell stays as it was
  }
}
