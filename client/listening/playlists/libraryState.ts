import { writable, type Readable } from 'svelte/store';
import type { Playlist } from '../api/types';
import { withName, withTrackAdded, withTrackRemoved, without } from './playlistRules';

const playlistsStore = writable<Playlist[]>([]);
const orderChangedStore = writable(false);

/**
 * The signed-in user's playlists, for the sidebar and the add-to-playlist popup; subscribe-only
 * outside the playlists. Each change the service accepts is mirrored here, so neither reloads.
 */
export const myPlaylists: Readable<Playlist[]> = { subscribe: playlistsStore.subscribe };
/** The user has dropped a playlist's track at a new place during this visit of the section. */
export const playlistOrderChanged: Readable<boolean> = { subscribe: orderChangedStore.subscribe };

/** The list as the service sent it (loaded by the frame, reloaded after a like). */
export function setPlaylists(playlists: Playlist[]): void {
  playlistsStore.set(playlists);
}

export function playlistAdded(playlist: Playlist): void {
  playlistsStore.update((list) => [...list, playlist]);
}

export function trackAddedToPlaylist(playlistId: string, trackId: string): void {
  playlistsStore.update(withTrackAdded(playlistId, trackId));
}

export function trackRemovedFromPlaylist(playlistId: string, trackId: string): void {
  playlistsStore.update(withTrackRemoved(playlistId, trackId));
}

export function playlistRenamed(playlistId: string, name: string): void {
  playlistsStore.update(withName(playlistId, name));
}

export function playlistDeleted(playlistId: string): void {
  playlistsStore.update(without(playlistId));
}

/** Stays set until the section is left, so a later save still sends the new order. */
export function markOrderChanged(): void {
  orderChangedStore.set(true);
}

/** Leaving the section: the next visit, perhaps by another user, loads its own list. */
export function forgetLibrary(): void {
  playlistsStore.set([]);
  orderChangedStore.set(false);
}
