import { get } from 'svelte/store';
import cloneDeep from 'lodash-es/cloneDeep';
import { userStore } from '$core/session/userStore';
import { addToast } from '$core/toast/toastStore';
import { creatorApi } from '../api/creatorApi';
import type { CreatorAlbum, CreatorArtist, CreatorData, CreatorTrack } from '../api/types';
import { storedTab, storeTab, type CreatorTab } from './creatorTab';

export const token = (): string => get(userStore).jwt ?? '';

export const toastError = (message: string): number =>
  addToast({ type: 'error', message, timeout: 5000 });
export const toastSuccess = (message: string): number =>
  addToast({ type: 'success', message, timeout: 5000 });

/**
 * The dashboard's copy of the creator data and its selection. Every change accepted by the service is
 * written here by the record's id, so an answer that arrives after the creator moved on still lands
 * on the record it belongs to.
 */
export class CreatorPage {
  data = $state<CreatorData | null>(null);
  loaded = $state(false);
  tab = $state<CreatorTab>(storedTab());
  selectedTrack = $state<CreatorTrack | null>(null);

  #generation = 0;

  /** Loads the data of whoever is signed in now; an answer for an earlier sign-in is dropped. */
  async load(): Promise<void> {
    const mine = ++this.#generation;
    this.data = null;
    if (!get(userStore).user) {
      this.loaded = true;
      return;
    }
    this.loaded = false;
    try {
      const result = await creatorApi.getCreatorData(token());
      if (mine !== this.#generation) return;
      if (result.error) console.error('API responded with error:', result.error);
      else this.data = result.data;
    } catch (failure) {
      if (mine !== this.#generation) return;
      console.error('Failed to fetch creator data:', failure);
    }
    this.loaded = true;
  }

  stop(): void {
    this.#generation++;
  }

  show(tab: CreatorTab): void {
    this.tab = tab;
    storeTab(tab);
  }

  openTrack(track: CreatorTrack): void {
    this.selectedTrack = cloneDeep(track);
    this.show('individual_track');
  }

  /** The creator's tracks that belong to no album. */
  get singles(): CreatorTrack[] {
    const data = this.data;
    if (!data) return [];
    const inAlbums: Record<string, true> = {};
    for (const album of data.user_albums)
      for (const t of album.tracks ?? []) inAlbums[String(t.id)] = true;
    return data.user_tracks.filter((t) => !inAlbums[String(t.id)]);
  }

  patchTrack(id: string, change: Partial<CreatorTrack>): void {
    if (this.data) {
      this.data.user_tracks = this.data.user_tracks.map((t) =>
        t.id === id ? { ...t, ...change } : t,
      );
    }
    if (this.selectedTrack?.id === id) this.selectedTrack = { ...this.selectedTrack, ...change };
  }

  dropTrack(id: string): void {
    if (this.data) {
      this.data.user_tracks = this.data.user_tracks.filter((t) => t.id !== id);
      this.data.user_albums = this.data.user_albums.map((a) => ({
        ...a,
        tracks: (a.tracks ?? []).filter((t) => t.id !== id),
      }));
    }
    if (this.selectedTrack?.id === id) this.selectedTrack = null;
  }

  putAlbum(album: CreatorAlbum): void {
    if (!this.data) return;
    const known = this.data.user_albums.some((a) => a.id === album.id);
    this.data.user_albums = known
      ? this.data.user_albums.map((a) => (a.id === album.id ? album : a))
      : [...this.data.user_albums, album];
  }

  dropAlbum(id: string): void {
    if (this.data) this.data.user_albums = this.data.user_albums.filter((a) => a.id !== id);
  }

  putArtist(artist: CreatorArtist): void {
    if (!this.data) return;
    const known = this.data.user_artists.some((a) => a.id === artist.id);
    this.data.user_artists = known
      ? this.data.user_artists.map((a) => (a.id === artist.id ? { ...a, ...artist } : a))
      : [...this.data.user_artists, artist];
  }

  dropArtist(id: string): void {
    if (this.data) this.data.user_artists = this.data.user_artists.filter((a) => a.id !== id);
  }
}
