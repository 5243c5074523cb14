import type { CreatorTrack } from '../api/types';

/** An Instagram entry without its leading at signs; nothing left means no handle. */
export function instagramHandle(text: string): string | null {
  const handle = text.trim().replace(/^@+/, '').trim();
  return handle === '' ? null : handle;
}

/** How a picture selector's picture changed. */
export type PictureChange = 'uploaded' | 'removed';

/**
 * The picture address to keep after a change. A removed picture leaves no address (its old one is
 * gone from the service, and showing it would show a broken image). After an upload: the address the
 * service answered with (each upload is stored under a new name), else the old address with a fresh
 * "?t=" so the new picture is fetched.
 */
export function freshPictureUrl(
  answered: string | null,
  previous: string | null,
  change: PictureChange,
  now = Date.now(),
): string | null {
  if (change === 'removed') return null;
  if (answered) return answered;
  if (!previous) return null;
  return `${previous.split('?')[0]}?t=${now}`;
}

/** What an album keeps of a single moved into it. */
export function albumTrack(track: CreatorTrack): CreatorTrack {
  const { id, title, elo, duration, artists, tags } = track;
  return { id, title, elo, isLiked: false, duration, artists, tags };
}

/** An album's release date as shown: the service writes "None" for an album without one. */
export const releaseText = (date: string | null | undefined): string =>
  !date || date === 'None' ? '' : date;
