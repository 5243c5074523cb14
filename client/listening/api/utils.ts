import { get, type Writable } from 'svelte/store';
import { enjoyerApi } from './enjoyerApi';
import type { PreparedTrack, Track } from './types';

/** A track ready for a track list: shown, not playing, with no local addresses yet. */
export function prepareTrack(track: Track): PreparedTrack {
  return {
    ...track,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
  };
}

export function prepareTracks(tracks: Track[] | null | undefined): PreparedTrack[] {
  return (tracks ?? []).map(prepareTrack);
}

/** Appends a page of search results to a track list; yields whether another page exists. */
export async function appendTrackSearchPage(
  trackListStore: Writable<PreparedTrack[]>,
  token: string,
  search: string,
  page: number,
  limit: number,
): Promise<boolean> {
  const result = await enjoyerApi.searchTracks(token, search, page, limit);
  if (result.error) {
    console.error('Error fetching tracks:', result.error);
    return false;
  }
  const prepared = prepareTracks(result.data.tracks);
  trackListStore.set([...get(trackListStore), ...prepared]);
  return result.data.hasMore === true;
}

export async function fetchPreparedTrack(
  token: string,
  trackId: string,
): Promise<PreparedTrack | undefined> {
  const result = await enjoyerApi.getTrack(token, trackId);
  if (result.error) return undefined;
  return prepareTrack(result.data);
}
