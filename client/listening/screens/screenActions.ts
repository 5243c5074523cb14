import { get } from 'svelte/store';
import dayjs from 'dayjs';
import { configText } from '$core/config/config';
import { blocked } from '$core/shell/profileStore';
import { addToast } from '$core/toast/toastStore';
import { trackList, type QueueType, startQueue } from '../stores/enjoyerStore';

/**
 * "PLAY ALL": the screen's list from its first track. Nothing happens on an empty list; a blocked
 * listener gets the insufficient-balance dialog instead and the queue stays as it was.
 */
export function playAll(
  type: QueueType,
  id: string | null,
  showInsufficientBalance: () => void,
): boolean {
  if (get(blocked)) {
    showInsufficientBalance();
    return false;
  }
  const tracks = get(trackList);
  const first = tracks[0];
  if (!first) return false;
  return startQueue(type, tracks, 0, id);
}

export async function shareScreen(
  kind: 'albums' | 'artists' | 'collection',
  id: string,
): Promise<void> {
  const link = `${configText('PUBLIC_APP_ENDPOINT') ?? ''}enjoyer/${kind}/${encodeURIComponent(id)}`;
  try {
    await navigator.clipboard.writeText(link);
    addToast({
      type: 'success',
      message: 'Link copied to clipboard!',
      dismissible: true,
      timeout: 3000,
    });
  } catch (failure) {
    console.error('Failed to copy link:', failure);
  }
}

/** Month name and year; "None" or no date gives none; an unreadable date is shown as it comes. */
export function releaseLabel(date: string | null | undefined): string | null {
  if (!date || date === 'None') return null;
  const parsed = dayjs(date);
  return parsed.isValid() ? parsed.format('MMMM YYYY') : date;
}
