import type { PreparedTrack } from '../api/types';

/** A track in a drag-sortable list. */
export interface SortableTrack {
  // Unique even when the list holds a track twice, as a playlist (and so the queue) may.
  id: string;
  track: PreparedTrack;
}

/** The tracks with keys the sortable list can tell apart: the track id and its occurrence. */
export function sortableTracks(tracks: PreparedTrack[]): SortableTrack[] {
  const seen: Record<string, number> = {};
  return tracks.map((track) => {
    const n = seen[String(track.id)] ?? 0;
    seen[String(track.id)] = n + 1;
    return { id: `${track.id}#${n}`, track };
  });
}
