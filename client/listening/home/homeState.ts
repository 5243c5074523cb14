import { get, writable, type Readable } from 'svelte/store';
import type { Album, Artist, Tag } from '../api/types';

// The home screen's search and lists outlive the screen, so coming back to "/enjoyer" finds the
// last search. Everything below is subscribe-only outside the home screen; the writers are named
// for the moment that calls them.

const searchTextStore = writable('');
const searchActiveStore = writable(false);
const selectedCategoryStore = writable('');

const albumResultsStore = writable<Album[]>([]);
const artistResultsStore = writable<Artist[]>([]);
const tagResultsStore = writable<Tag[]>([]);

const trackPageStore = writable(1);
const albumPageStore = writable(1);
const artistPageStore = writable(1);
const tagPageStore = writable(1);
const trackLimitStore = writable(20);
const albumLimitStore = writable(10);
const artistLimitStore = writable(10);
const tagLimitStore = writable(10);
const hasMoreTracksStore = writable(true);
const hasMoreAlbumsStore = writable(true);
const hasMoreArtistsStore = writable(true);
const hasMoreTagsStore = writable(true);

/** The text the home screen searches for (the shell's search box or the narrow-window one). */
export const searchText: Readable<string> = { subscribe: searchTextStore.subscribe };
/** The home screen shows its search view rather than the browse view. */
export const searchActive: Readable<boolean> = { subscribe: searchActiveStore.subscribe };
/** The browse category shown in full ("all_genres" for trending), empty for the overview. */
export const selectedCategory: Readable<string> = { subscribe: selectedCategoryStore.subscribe };

export const albumResults: Readable<Album[]> = { subscribe: albumResultsStore.subscribe };
export const artistResults: Readable<Artist[]> = { subscribe: artistResultsStore.subscribe };
export const tagResults: Readable<Tag[]> = { subscribe: tagResultsStore.subscribe };

/** Page numbers of the lists' latest pages. */
export const trackPage: Readable<number> = { subscribe: trackPageStore.subscribe };
export const albumPage: Readable<number> = { subscribe: albumPageStore.subscribe };
export const artistPage: Readable<number> = { subscribe: artistPageStore.subscribe };
export const tagPage: Readable<number> = { subscribe: tagPageStore.subscribe };
/** Page sizes; the home screen asks for 20 of each. */
export const trackLimit: Readable<number> = { subscribe: trackLimitStore.subscribe };
export const albumLimit: Readable<number> = { subscribe: albumLimitStore.subscribe };
export const artistLimit: Readable<number> = { subscribe: artistLimitStore.subscribe };
export const tagLimit: Readable<number> = { subscribe: tagLimitStore.subscribe };
/** Whether the service has a further page of the list. */
export const hasMoreTracks: Readable<boolean> = { subscribe: hasMoreTracksStore.subscribe };
export const hasMoreAlbums: Readable<boolean> = { subscribe: hasMoreAlbumsStore.subscribe };
export const hasMoreArtists: Readable<boolean> = { subscribe: hasMoreArtistsStore.subscribe };
export const hasMoreTags: Readable<boolean> = { subscribe: hasMoreTagsStore.subscribe };

/** The narrow-window search box: the text changes, the view stays. */
export function setSearchText(text: string): void {
  searchTextStore.set(text);
}

/** The shell's search box: typing opens the search view, emptying the box closes it. */
export function searchFor(text: string): void {
  searchTextStore.set(text);
  searchActiveStore.set(text !== '');
}

/** The bottom bar's "Search": the search view with the text it last had. */
export function openSearch(): void {
  searchActiveStore.set(true);
}

/** The sidebar's "Home": the browse overview; the search text is kept for the next search. */
export function showBrowse(): void {
  searchActiveStore.set(false);
  selectedCategoryStore.set('');
}

/** The bottom bar's "Home" and the shell's home action: the search is forgotten as well. */
export function clearSearch(): void {
  searchTextStore.set('');
  showBrowse();
}

/** "SHOW ALL" of a strip; the empty name ("BACK") returns to the overview. */
export function selectCategory(name: string): void {
  selectedCategoryStore.set(name);
}

/** The screen was created: every list starts over from its first page, 20 at a time. */
export function startHomeLists(): void {
  for (const store of [trackPageStore, albumPageStore, artistPageStore, tagPageStore]) store.set(1);
  for (const store of [trackLimitStore, albumLimitStore, artistLimitStore, tagLimitStore])
    store.set(20);
  for (const store of [
    hasMoreTracksStore,
    hasMoreAlbumsStore,
    hasMoreArtistsStore,
    hasMoreTagsStore,
  ])
    store.set(true);
  albumResultsStore.set([]);
  tagResultsStore.set([]);
  artistResultsStore.set([]);
}

/** A new search text: tracks, artists and albums start over; the tags keep their own search. */
export function startSearchLists(): void {
  trackPageStore.set(1);
  artistResultsStore.set([]);
  artistPageStore.set(1);
  albumResultsStore.set([]);
  albumPageStore.set(1);
}

/** A page of tracks has arrived (the tracks themselves go to the screen's track list). */
export function setMoreTracks(more: boolean): void {
  hasMoreTracksStore.set(more);
}

/** The artist list shows its first page only, so an answer replaces it. */
export function showArtists(artists: Artist[], more: boolean): void {
  artistResultsStore.set(artists);
  hasMoreArtistsStore.set(more);
}

export function appendAlbums(albums: Album[], more: boolean): void {
  albumResultsStore.update((list) => [...list, ...albums]);
  hasMoreAlbumsStore.set(more);
}

/** A new tag search empties the tag column before its answer comes. */
export function clearTags(): void {
  tagResultsStore.set([]);
}

export function appendTags(tags: Tag[], more: boolean): void {
  tagResultsStore.update((list) => [...list, ...tags]);
  hasMoreTagsStore.set(more);
}

/** Scrolling on: moves to the list's next page and returns its number. */
export function nextTrackPage(): number {
  const page = get(trackPageStore) + 1;
  trackPageStore.set(page);
  return page;
}

export function nextAlbumPage(): number {
  const page = get(albumPageStore) + 1;
  albumPageStore.set(page);
  return page;
}

/** Leaving the section drops the results; the search text and the paging stay for the return. */
export function forgetHomeResults(): void {
  albumResultsStore.set([]);
  artistResultsStore.set([]);
  tagResultsStore.set([]);
}
