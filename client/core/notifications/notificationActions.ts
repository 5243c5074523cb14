import { throttle } from 'lodash-es';
import { markAllRead } from './notificationStore';

/**
 * "Mark all read" as the bell and the notifications page offer it. Kept apart from the store, which
 * every screen carries to receive notifications, so the first screen needs no timing library.
 */
export const markAllReadThrottled = throttle(markAllRead, 250);
