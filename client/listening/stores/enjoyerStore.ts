import { writable } from 'svelte/store';
import { configNumber } from '$core/config/config';
import type { Album, Artist, Playlist, PreparedTrack, Tag } from '../api/types';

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
export const myPlaylists = writable<Playlist[]>([]);
export const playlistOrderChanged = writable(false);
export const searchText = writable('');
export const searchActive = writable(false);
export const selectedCategory = writable('');
export const sidebarOpen = writable(false);
export const albumResults = writable<Album[]>([]);
export const artistResults = writable<Artist[]>([]);
export const tagResults = writable<Tag[]>([]);
export const trackPage = writable(1);
export const albumPage = writable(1);
export const artistPage = writable(1);
export const tagPage = writable(1);
export const trackLimit = writable(20);
export const albumLimit = writable(10);
export const artistLimit = writable(10);
export const tagLimit = writable(10);
export const hasMoreTracks = writable(true);
export const hasMoreAlbums = writable(true);
export const hasMoreArtists = writable(true);
export const hasMoreTags = writable(true);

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

/**
 * Forgets what belongs to one visit of the section. The current track, the queue, the volume and
 * the home screen's paging survive, so coming back finds the player where it was.
 */
export function resetListening(): void {
  playerHandle.set(null);
  audioElement.set(null);
  trackList.set([]);
  myPlaylists.set([]);
  albumResults.set([]);
  artistResults.set([]);
  tagResults.set([]);
  listeningTime.set(0);
  playlistOrderChanged.set(false);
}
