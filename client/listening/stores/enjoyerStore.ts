import { get, writable } from 'svelte/store';
import { configNumber } from '$core/config/config';
import { blocked } from '$core/shell/profileStore';
import type { PreparedTrack } from '../api/types';
import { forgetHomeResults } from '../home/homeState';
import { forgetLibrary } from '../playlists/libraryState';

export type QueueType =
  'album' | 'artist' | 'collection' | 'playlist' | 'liked' | 'liked_explorer' | 'search';

export interface PlayQueue {
  type: QueueType;
  tracks: PreparedTrack[];
  /** Where playback started; the player derives the position from `currentTrackId`. */
  currentTrackIndex: number;
  id?: string | null;
}

export interface PlayerHandle {
  play(): Promise<void>;
  pause(): void;
  /** Asks for the track's signed address ahead of a likely play request (a row pointed at). */
  warm?(track: PreparedTrack): void;
}

const configuredPeriod = configNumber('PUBLIC_APP_HEARTBEAT_PERIOD_MS');
/** Listening timer and heartbeat period in milliseconds. */
export const HEARTBEAT_PERIOD_MS =
  Number.isFinite(configuredPeriod) && configuredPeriod > 0 ? configuredPeriod : 1000;

export const currentTrackId = writable('');
export const playQueue = writable<PlayQueue | null>(null);
export const trackList = writable<PreparedTrack[]>([]);
export const playerHandle = writable<PlayerHandle | null>(null);
export const audioElement = writable<HTMLAudioElement | null>(null);
export const isPlaying = writable(false);
export const isLoading = writable(false);
export const listeningTime = writable(0);
export const playerVolume = writable(50);
export const playerMuted = writable(false);

/**
 * The one place that changes whether a track is liked: every record of it, in the screen's list and
 * in the queue, is replaced by a copy with the new flag, so the rows and the player both follow.
 * A record the two lists share stays shared.
 */
export function setTrackLiked(id: string, liked: boolean): void {
  const renewed = new Map<PreparedTrack, PreparedTrack>();
  const renew = (track: PreparedTrack): PreparedTrack => {
    if (String(track.id) !== String(id)) return track;
    let copy = renewed.get(track);
    if (!copy) {
      copy = { ...track, isLiked: liked };
      renewed.set(track, copy);
    }
    return copy;
  };
  const has = (tracks: PreparedTrack[]) => tracks.some((t) => String(t.id) === String(id));
  playQueue.update((queue) =>
    queue && has(queue.tracks) ? { ...queue, tracks: queue.tracks.map(renew) } : queue,
  );
  trackList.update((list) => (has(list) ? list.map(renew) : list));
}

const sameId = (track: PreparedTrack, id: string) => String(track.id) === String(id);

/**
 * Every change the queue view makes goes through here. The edit sees the tracks and the position of
 * the current track, which the player derives the same way (its first occurrence), and returns the
 * new tracks or null for no change. The current track stays current and is never reloaded; only
 * `currentTrackIndex` follows it to its new place.
 */
function editQueue(edit: (tracks: PreparedTrack[], current: number) => PreparedTrack[] | null) {
  const queue = get(playQueue);
  if (!queue) return false;
  const id = get(currentTrackId);
  const tracks = edit(
    queue.tracks,
    queue.tracks.findIndex((t) => sameId(t, id)),
  );
  if (!tracks) return false;
  const index = tracks.findIndex((t) => sameId(t, id));
  playQueue.set({ ...queue, tracks, currentTrackIndex: index >= 0 ? index : 0 });
  return true;
}

/** Moves the queue entry at `from` to `to` (both positions in the queue before the move). */
export function moveInQueue(from: number, to: number): boolean {
  return editQueue((tracks) => {
    const count = tracks.length;
    if (from === to || from < 0 || to < 0 || from >= count || to >= count) return null;
    const moved = [...tracks];
    const [entry] = moved.splice(from, 1);
    moved.splice(to, 0, entry!);
    return moved;
  });
}

/**
 * Makes the queue entry at `index` the current track and plays it, even from a pause. The current
 * track itself (or another copy of it) is left alone. A user blocked for lack of BVX stays on the
 * track they have: the play request only brings up the player's balance dialog.
 */
export function jumpInQueue(index: number): boolean {
  const entry = get(playQueue)?.tracks[index];
  if (!entry || sameId(entry, get(currentTrackId))) return false;
  const changed = !get(blocked);
  if (changed) currentTrackId.set(String(entry.id));
  void get(playerHandle)?.play();
  return changed;
}

/** Takes one entry out of the queue; the track that is playing cannot be removed. */
export function removeFromQueue(index: number): boolean {
  return editQueue((tracks, current) => {
    if (index < 0 || index >= tracks.length || index === current) return null;
    return tracks.filter((_, i) => i !== index);
  });
}

/** Drops every entry after the current track. */
export function clearUpcoming(): boolean {
  return editQueue((tracks, current) =>
    current < 0 || current === tracks.length - 1 ? null : tracks.slice(0, current + 1),
  );
}

/**
 * Forgets what belongs to one visit of the section. The current track, the queue, the volume and
 * the home screen's paging survive, so coming back finds the player where it was.
 */
export function resetListening(): void {
  playerHandle.set(null);
  audioElement.set(null);
  trackList.set([]);
  forgetLibrary();
  forgetHomeResults();
  listeningTime.set(0);
}
