import { get, type Readable } from 'svelte/store';
import { enjoyerApi } from '../api/enjoyerApi';
import type { PreparedTrack } from '../api/types';
import {
  currentTrackId,
  isLoading,
  isPlaying,
  playerHandle,
  setTrackLiked,
  trackList,
  type PlayQueue,
  type QueueType,
  startQueue,
} from '../stores/enjoyerStore';
import { setPlaylists } from '../playlists/libraryState';
import type { PageContext } from './pageContext';

/** The queue a row starts: a search result queues only its own track. */
export function queueFor(context: PageContext, tracks: PreparedTrack[], index: number): PlayQueue {
  const type = context.name as QueueType;
  if (type === 'liked' || type === 'liked_explorer') {
    return { type, tracks, currentTrackIndex: index };
  }
  if (type === 'search') {
    const only = tracks[index];
    return { type: 'search', tracks: only ? [only] : [], currentTrackIndex: 0 };
  }
  return { type, tracks, currentTrackIndex: index, id: context.value ?? null };
}

/** The row's track is in the player and audibly playing. */
export function rowPlaying(track: PreparedTrack): boolean {
  return get(currentTrackId) === track.id && get(isPlaying) && !get(isLoading);
}

export interface TrackListDeps {
  token: () => string;
  signedIn: () => boolean;
  blocked: Readable<boolean>;
  showLogin: () => void;
  showInsufficientBalance: () => void;
  api?: Pick<typeof enjoyerApi, 'likeTrack' | 'unlikeTrack' | 'getMyPlaylists'>;
}

export function createTrackListActions(deps: TrackListDeps, context: () => PageContext) {
  const api = deps.api ?? enjoyerApi;

  function playRow(index: number): void {
    if (!deps.signedIn()) {
      deps.showLogin();
      return;
    }
    // Only the rows whose mark changes get new records, so only they are drawn again; the others
    // stay the very records the list had (with any address asked for them ahead of the click).
    const list = get(trackList);
    if (!list[index]) return;
    const marked = list.map((track, i) =>
      track.is_playing === (i === index) ? track : { ...track, is_playing: i === index },
    );
    trackList.set(marked);
    const queue = queueFor(context(), marked, index);
    // The track already in the player simply resumes.
    startQueue(queue.type, queue.tracks, queue.currentTrackIndex, queue.id ?? null);
  }

  function stopRow(index: number): void {
    get(playerHandle)?.pause();
    trackList.update((list) =>
      list.map((track, i) => (i === index ? { ...track, is_playing: false } : track)),
    );
  }

  /** The number button, a click on the row or Enter. */
  function toggleRow(index: number): void {
    if (!deps.signedIn()) {
      deps.showLogin();
      return;
    }
    if (get(deps.blocked)) {
      deps.showInsufficientBalance();
      return;
    }
    const track = get(trackList)[index];
    if (!track) return;
    if (rowPlaying(track)) stopRow(index);
    else playRow(index);
  }

  async function setLiked(index: number, liked: boolean): Promise<void> {
    if (!deps.signedIn()) {
      deps.showLogin();
      return;
    }
    const track = get(trackList)[index];
    if (!track) return;
    try {
      const call = liked ? api.likeTrack : api.unlikeTrack;
      const result = await call(deps.token(), track.id);
      if (result.error) return;
      setTrackLiked(track.id, liked);
      const playlists = await api.getMyPlaylists(deps.token());
      if (!playlists.error) setPlaylists(playlists.data);
    } catch (failure) {
      console.error('Error updating like:', failure);
    }
  }

  /** A track turned blocked while this list's row plays: stop it and explain. */
  function onBlocked(): void {
    const playing = get(trackList).find((track) => rowPlaying(track));
    if (!playing) return;
    get(playerHandle)?.pause();
    deps.showInsufficientBalance();
  }

  return { playRow, stopRow, toggleRow, setLiked, onBlocked };
}
