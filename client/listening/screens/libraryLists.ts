import type { PreparedTrack, Track } from '../api/types';
import { prepareTrack } from '../api/utils';

function reduced(track: Track): Track {
  return {
    id: track.id,
    title: track.title,
    elo: track.elo,
    tags: track.tags,
    duration: track.duration,
    artists: track.artists,
    release_date: track.release_date,
    album_title: track.album_title,
    album_id: track.album_id,
    album_pic_url: null,
  };
}

function likedTime(track: Track): number {
  const parsed = track.liked_at ? Date.parse(track.liked_at) : NaN;
  return Number.isNaN(parsed) ? -Infinity : parsed;
}

/**
 * Liked tracks newest like first, whatever order the service sends: the liked screen's rows and
 * the sidebar's "play liked tracks" start from the same track.
 */
export function newestLikedFirst(tracks: Track[] | null | undefined): Track[] {
  return [...(tracks ?? [])].sort((a, b) => {
    const ta = likedTime(a);
    const tb = likedTime(b);
    return ta === tb ? 0 : tb > ta ? 1 : -1;
  });
}

/** The liked screen's rows. */
export function likedRows(tracks: Track[] | null | undefined): PreparedTrack[] {
  return newestLikedFirst(tracks).map((track) =>
    prepareTrack({ ...reduced(track), isLiked: true }),
  );
}

/** The voted screen's rows keep the like flag and whether the user voted for the track. */
export function votedRows(tracks: Track[] | null | undefined): PreparedTrack[] {
  return (tracks ?? []).map((track) =>
    prepareTrack({
      ...reduced(track),
      isLiked: track.isLiked,
      is_voted_for: track.is_voted_for ?? null,
    }),
  );
}
