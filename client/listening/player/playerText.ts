import { configText } from '$core/config/config';
import type { Track } from '../api/types';
import type { PlayQueue } from '../stores/enjoyerStore';

/** Whole minutes and seconds, each at least two digits; minutes do not wrap into hours. */
export function formatElapsed(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`;
}

export function coverOf(track: Track): string | null {
  return track.album_pic_url || track.artists?.[0]?.pic_url || null;
}

export function artistNames(track: Track): string {
  return (track.artists ?? []).map((artist) => artist.name).join(', ');
}

/** The screen a queue came from; a search queue has none. */
export function sourcePath(queue: PlayQueue | null): string | null {
  if (!queue) return null;
  const id = queue.id ? encodeURIComponent(queue.id) : '';
  switch (queue.type) {
    case 'album':
      return `/enjoyer/albums/${id}`;
    case 'playlist':
      return `/enjoyer/playlists/${id}`;
    case 'artist':
      return `/enjoyer/artists/${id}`;
    case 'collection':
      return `/enjoyer/collection/${id}`;
    case 'liked':
      return '/enjoyer/liked';
    case 'liked_explorer':
      return '/enjoyer/liked-explorer';
    default:
      return null;
  }
}

/** The link that opens the main artist's screen and plays the track there. */
export function shareLink(track: Track): string {
  const artistId = track.artists?.[0]?.id ?? '';
  return (
    (configText('PUBLIC_APP_ENDPOINT') ?? '') +
    'enjoyer/artists/' +
    encodeURIComponent(artistId) +
    '?play=' +
    encodeURIComponent(track.id)
  );
}
