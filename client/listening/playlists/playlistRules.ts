import type { Playlist, PreparedTrack } from '../api/types';

/** Letters, digits, spaces, hyphens, apostrophes and "#", ASCII only, at least one character. */
export function isValidPlaylistName(name: string): boolean {
  return /^[A-Za-z0-9 '#-]+$/.test(name);
}

export interface TrackOrder {
  track_id: string;
  track_order: number;
}

/** The order "SAVE EDIT" sends: null unless the user has dropped a track at a new place. */
export function trackOrders(tracks: PreparedTrack[], orderChanged: boolean): TrackOrder[] | null {
  if (!orderChanged) return null;
  return tracks.map((track, index) => ({ track_id: String(track.id), track_order: index }));
}

/** Whether a dropped order differs from the list at any position. */
export function orderDiffers(before: PreparedTrack[], after: PreparedTrack[]): boolean {
  return before.length !== after.length || after.some((t, i) => t.id !== before[i]?.id);
}

/** A playlist as the creation call answers it, with defaults for what it leaves out. */
export function playlistFromCreation(data: Partial<Playlist>): Playlist {
  return {
    ...data,
    id: String(data.id),
    name: data.name ?? '',
    track_ids: Array.isArray(data.track_ids) ? data.track_ids : [],
    description: data.description ?? '',
    owner_name: data.owner_name ?? '',
    is_special: data.is_special ?? false,
  };
}

type Update = (list: Playlist[]) => Playlist[];

const onPlaylist =
  (playlistId: string, change: (p: Playlist) => Playlist): Update =>
  (list) =>
    list.map((p) => (String(p.id) === String(playlistId) ? change(p) : p));

export const withTrackAdded = (playlistId: string, trackId: string): Update =>
  onPlaylist(playlistId, (p) => ({ ...p, track_ids: [...(p.track_ids ?? []), trackId] }));

/** One occurrence goes: a playlist may hold a track twice. */
export const withTrackRemoved = (playlistId: string, trackId: string): Update =>
  onPlaylist(playlistId, (p) => {
    const ids = [...(p.track_ids ?? [])];
    const at = ids.findIndex((id) => String(id) === String(trackId));
    if (at >= 0) ids.splice(at, 1);
    return { ...p, track_ids: ids };
  });

export const withName = (playlistId: string, name: string): Update =>
  onPlaylist(playlistId, (p) => ({ ...p, name }));

export const without =
  (playlistId: string): Update =>
  (list) =>
    list.filter((p) => String(p.id) !== String(playlistId));
