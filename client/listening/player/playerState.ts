import { get, writable, type Readable } from 'svelte/store';
import { blocked } from '$core/shell/profileStore';
import type { PreparedTrack } from '../api/types';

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

/*
 * The player's state has one owner, this module. Everyone may read it; screens change it only by
 * the commands below (start a queue, play, pause, jump, reorder, remove), and only the player
 * itself (its engine and the memory of its last state) uses the writers at the end.
 */

const currentTrackIdStore = writable('');
const playQueueStore = writable<PlayQueue | null>(null);
const playerHandleStore = writable<PlayerHandle | null>(null);
const audioElementStore = writable<HTMLAudioElement | null>(null);
const isPlayingStore = writable(false);
const isLoadingStore = writable(false);
const listeningTimeStore = writable(0);
const playerVolumeStore = writable(50);
const playerMutedStore = writable(false);

const readable = <T>(store: Readable<T>): Readable<T> => ({ subscribe: store.subscribe });

/** The track in the player; another id loads that track. */
export const currentTrackId = readable(currentTrackIdStore);
/** The queue the player walks. */
export const playQueue = readable(playQueueStore);
/** The player's play and pause, while the player exists. */
export const playerHandle = readable(playerHandleStore);
export const audioElement = readable(audioElementStore);
export const isPlaying = readable(isPlayingStore);
/** A track is being loaded or resumed. */
export const isLoading = readable(isLoadingStore);
/** Seconds heard of the current track. */
export const listeningTime = readable(listeningTimeStore);
/** 0 to 100. */
export const playerVolume = readable(playerVolumeStore);
export const playerMuted = readable(playerMutedStore);

const sameId = (track: PreparedTrack, id: string) => String(track.id) === String(id);

// --- commands -----------------------------------------------------------------------------------

/**
 * Plays `tracks` from `index`: the queue of a screen, a collection, the liked tracks. The track
 * already in the player simply resumes.
 */
export function startQueue(
  type: QueueType,
  tracks: PreparedTrack[],
  index: number,
  id: string | null = null,
): boolean {
  if (!cueQueue(type, tracks, index, id)) return false;
  playCurrent();
  return true;
}

/** Puts `tracks` in the player at `index` without starting it (a shared link names a track). */
export function cueQueue(
  type: QueueType,
  tracks: PreparedTrack[],
  index: number,
  id: string | null = null,
): boolean {
  const track = tracks[index];
  if (!track) return false;
  playQueueStore.set({ type, tracks, currentTrackIndex: index, id });
  if (get(currentTrackIdStore) !== String(track.id)) currentTrackIdStore.set(String(track.id));
  return true;
}

/** Plays the current track; a blocked listener gets the balance dialog instead. */
export function playCurrent(): void {
  void get(playerHandleStore)?.play();
}

export function pausePlayer(): void {
  get(playerHandleStore)?.pause();
}

/**
 * Makes the queue entry at `index` the current track and plays it, even from a pause. The current
 * track itself (or another copy of it) is left alone. A user blocked for lack of BVX stays on the
 * track they have: the play request only brings up the player's balance dialog.
 */
export function jumpInQueue(index: number): boolean {
  const entry = get(playQueueStore)?.tracks[index];
  if (!entry || sameId(entry, get(currentTrackIdStore))) return false;
  const changed = !get(blocked);
  if (changed) currentTrackIdStore.set(String(entry.id));
  playCurrent();
  return changed;
}

/**
 * Every change the queue view makes goes through here. The edit sees the tracks and the position of
 * the current track, which the player derives the same way (its first occurrence), and returns the
 * new tracks or null for no change. The current track stays current and is never reloaded; only
 * `currentTrackIndex` follows it to its new place.
 */
function editQueue(edit: (tracks: PreparedTrack[], current: number) => PreparedTrack[] | null) {
  const queue = get(playQueueStore);
  if (!queue) return false;
  const id = get(currentTrackIdStore);
  const tracks = edit(
    queue.tracks,
    queue.tracks.findIndex((t) => sameId(t, id)),
  );
  if (!tracks) return false;
  const index = tracks.findIndex((t) => sameId(t, id));
  playQueueStore.set({ ...queue, tracks, currentTrackIndex: index >= 0 ? index : 0 });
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

/** Replaces the queue's records of a track (a like), keeping the queue otherwise as it is. */
export function renewQueueRecords(
  renew: (tracks: PreparedTrack[]) => PreparedTrack[] | null,
): void {
  playQueueStore.update((queue) => {
    const tracks = queue && renew(queue.tracks);
    return queue && tracks ? { ...queue, tracks } : queue;
  });
}

// --- the player's own writers ---------------------------------------------------------------------

/** The player moves on (Next, Previous, a track end) or the memory restores a track. */
export function setCurrentTrack(id: string): void {
  currentTrackIdStore.set(id);
}

/** The memory restores the last queue, or forgets it for another user. */
export function setQueue(queue: PlayQueue | null): void {
  playQueueStore.set(queue);
}

export function publishHandle(handle: PlayerHandle | null): void {
  playerHandleStore.set(handle);
}

export function publishElement(element: HTMLAudioElement | null): void {
  audioElementStore.set(element);
}

export function setPlaying(playing: boolean): void {
  isPlayingStore.set(playing);
}

export function setLoading(loading: boolean): void {
  isLoadingStore.set(loading);
}

export function setListeningTime(seconds: number): void {
  listeningTimeStore.set(seconds);
}

export function setVolumeLevel(volume: number): void {
  playerVolumeStore.set(volume);
}

export function setMuted(muted: boolean): void {
  playerMutedStore.set(muted);
}

/** What belongs to one visit of the section: the player's handle, element and count. */
export function forgetVisit(): void {
  playerHandleStore.set(null);
  audioElementStore.set(null);
  listeningTimeStore.set(0);
}
