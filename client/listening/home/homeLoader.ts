import { get, writable } from 'svelte/store';
import { enjoyerApi } from '../api/enjoyerApi';
import type { HomeCategory, PreparedTrack } from '../api/types';
import { appendTrackSearchPage } from '../api/utils';
import { trackList } from '../stores/enjoyerStore';
import {
  albumLimit,
  appendAlbums,
  appendTags,
  artistLimit,
  artistPage,
  clearTags,
  hasMoreAlbums,
  hasMoreTracks,
  nextAlbumPage,
  nextTrackPage,
  setMoreTracks,
  showArtists,
  startHomeLists,
  startSearchLists,
  tagLimit,
  tagPage,
  trackLimit,
} from './homeState';

type List = 'tracks' | 'artists' | 'albums' | 'tags';

export interface HomeLoaderDeps {
  token: () => string;
  api?: Pick<
    typeof enjoyerApi,
    'searchTracks' | 'searchArtists' | 'searchAlbums' | 'searchTags' | 'getHomepageCollections'
  >;
}

/**
 * The home screen's four result lists. Answers can come back in any order, so every list carries a
 * generation: starting a fresh search of a list raises it, and an answer that was asked for under an
 * older generation is dropped. A list thus holds one copy of each result of the latest request.
 */
export function createHomeLoader(deps: HomeLoaderDeps) {
  const api = deps.api ?? enjoyerApi;
  const generation: Record<List, number> = { tracks: 0, artists: 0, albums: 0, tags: 0 };
  const busy: Record<List, boolean> = { tracks: false, artists: false, albums: false, tags: false };
  // Later pages continue the search the list holds, even while a newer text waits for its turn.
  let listedText = '';

  // Set when the screen goes away: answers still on their way would land in the next screen's lists.
  let stopped = false;

  function fresh(list: List): number {
    busy[list] = false;
    return ++generation[list];
  }
  const current = (list: List, gen: number) => !stopped && generation[list] === gen;

  async function trackPageInto(gen: number, search: string, page: number): Promise<void> {
    // Fetched aside and moved in only if still wanted: a late page never lands in a newer list.
    const aside = writable<PreparedTrack[]>([]);
    busy.tracks = true;
    try {
      const more = await appendTrackSearchPage(aside, deps.token(), search, page, get(trackLimit));
      if (!current('tracks', gen)) return;
      trackList.update((list) => [...list, ...get(aside)]);
      setMoreTracks(more);
    } finally {
      if (current('tracks', gen)) busy.tracks = false;
    }
  }

  async function artistsFirstPage(gen: number, search: string): Promise<void> {
    const result = await api.searchArtists(deps.token(), search, get(artistPage), get(artistLimit));
    if (!current('artists', gen)) return;
    if (result.error) {
      console.error('Error fetching artists:', result.error);
      return;
    }
    showArtists(result.data.artists ?? [], result.data.hasMore === true);
  }

  async function albumPageInto(gen: number, search: string, page: number): Promise<void> {
    busy.albums = true;
    try {
      const result = await api.searchAlbums(deps.token(), search, page, get(albumLimit));
      if (!current('albums', gen)) return;
      if (result.error) {
        console.error('Error fetching albums:', result.error);
        return;
      }
      appendAlbums(result.data.albums ?? [], result.data.hasMore === true);
    } finally {
      if (current('albums', gen)) busy.albums = false;
    }
  }

  /** Runs a load, logging a failure to reach the service instead of raising it. */
  const logged = (what: string, work: Promise<void>) =>
    work.catch((failure: unknown) => console.error(`Error fetching ${what}:`, failure));

  /** The creation loads: every list from its first page, plus the categories. */
  async function start(onCategories: (categories: HomeCategory[]) => void): Promise<void> {
    startHomeLists();
    trackList.set([]);
    const gens = {
      tracks: fresh('tracks'),
      artists: fresh('artists'),
      albums: fresh('albums'),
      tags: fresh('tags'),
    };
    listedText = '';
    await Promise.all([
      logged('tracks', trackPageInto(gens.tracks, '', 1)),
      logged('artists', artistsFirstPage(gens.artists, '')),
      logged('albums', albumPageInto(gens.albums, '', 1)),
      logged('tags', tagsInto(gens.tags, '')),
      logged(
        'collections',
        api.getHomepageCollections(deps.token()).then((result) => {
          if (stopped) return;
          if (result.error) console.error('Error fetching collections:', result.error);
          else onCategories(result.data.categories ?? []);
        }),
      ),
    ]);
  }

  async function tagsInto(gen: number, search: string): Promise<void> {
    const result = await api.searchTags(deps.token(), search, get(tagPage), get(tagLimit));
    if (!current('tags', gen)) return;
    if (result.error) {
      console.error('Error fetching tags:', result.error);
      return;
    }
    appendTags(result.data.tags ?? [], result.data.hasMore === true);
  }

  /** A new search text: tracks, artists and albums start over from their first page. */
  function search(text: string): Promise<unknown> {
    const gens = { tracks: fresh('tracks'), artists: fresh('artists'), albums: fresh('albums') };
    listedText = text;
    trackList.set([]);
    startSearchLists();
    return Promise.all([
      logged('tracks', trackPageInto(gens.tracks, text, 1)),
      logged('artists', artistsFirstPage(gens.artists, text)),
      logged('albums', albumPageInto(gens.albums, text, 1)),
    ]);
  }

  function searchTags(text: string): Promise<void> {
    const gen = fresh('tags');
    clearTags();
    return logged('tags', tagsInto(gen, text));
  }

  /** The next page of tracks, unless one is on its way or none is left. */
  function moreTracks(): Promise<void> | undefined {
    if (busy.tracks || !get(hasMoreTracks)) return;
    const page = nextTrackPage();
    return logged('tracks', trackPageInto(generation.tracks, listedText, page));
  }

  function moreAlbums(): Promise<void> | undefined {
    if (busy.albums || !get(hasMoreAlbums)) return;
    const page = nextAlbumPage();
    return logged('albums', albumPageInto(generation.albums, listedText, page));
  }

  /** The screen was left: every answer from now on is dropped. */
  function stop(): void {
    stopped = true;
  }

  return { start, search, searchTags, moreTracks, moreAlbums, stop };
}
