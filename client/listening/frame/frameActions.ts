import { get, type Readable } from 'svelte/store';
import { addToast } from '$core/toast/toastStore';
import { enjoyerApi } from '../api/enjoyerApi';
import type { Playlist, Track } from '../api/types';
import { prepareTracks } from '../api/utils';
import { newestLikedFirst } from '../screens/libraryLists';
import { startQueue, trackList, type QueueType } from '../stores/enjoyerStore';
import { closeSidebar } from './sidebarState';

const toast = (type: 'success' | 'error', message: string) =>
  addToast({ type, message, dismissible: true, timeout: 3000 });

/** Playlists whose lower-case name contains the lower-case text; an empty text shows all. */
export function visiblePlaylists(playlists: Playlist[], text: string): Record<string, boolean> {
  const needle = text.toLowerCase();
  return Object.fromEntries(
    playlists.map((p) => [p.id, !needle || (p.name ?? '').toLowerCase().includes(needle)]),
  );
}

export interface FrameDeps {
  token: () => string;
  blocked: Readable<boolean>;
  showInsufficientBalance: () => void;
  navigate: (path: string) => unknown;
  api?: Pick<typeof enjoyerApi, 'getLikedTracks' | 'getLikedExplorerTracks' | 'getPlaylistTracks'>;
}

/** The fetched list becomes the screen's rows and the queue, played from its first track. */
function playFromStart(type: QueueType, tracks: Track[], id: string | null): void {
  const prepared = prepareTracks(tracks);
  trackList.set(prepared);
  startQueue(type, prepared, 0, id);
}

export function createFrameActions(deps: FrameDeps) {
  const api = deps.api ?? enjoyerApi;

  async function playList(kind: 'liked' | 'voted'): Promise<void> {
    if (get(deps.blocked)) {
      deps.showInsufficientBalance();
      return;
    }
    const text =
      kind === 'liked'
        ? {
            type: 'liked' as const,
            path: '/enjoyer/liked',
            ok: 'Playing Liked Tracks',
            none: 'No liked tracks found',
            failed: 'Failed to play liked tracks',
            log: 'Error playing liked tracks:',
          }
        : {
            type: 'liked_explorer' as const,
            path: '/enjoyer/liked-explorer',
            ok: 'Playing Voted Tracks',
            none: 'No voted tracks found',
            failed: 'Failed to play voted tracks',
            log: 'Error playing explorer tracks:',
          };
    try {
      let tracks: Track[] = [];
      if (kind === 'liked') {
        const result = await api.getLikedTracks(deps.token());
        if (!result.error && Array.isArray(result.data)) tracks = newestLikedFirst(result.data);
      } else {
        const result = await api.getLikedExplorerTracks(deps.token(), 1, 20);
        if (!result.error && Array.isArray(result.data?.tracks)) tracks = result.data.tracks;
      }
      if (tracks.length === 0) {
        toast('error', text.none);
        void deps.navigate(text.path);
        return;
      }
      playFromStart(text.type, tracks, null);
      toast('success', text.ok);
      closeSidebar();
      setTimeout(() => void deps.navigate(text.path), 100);
    } catch (failure) {
      console.error(text.log, failure);
      toast('error', text.failed);
    }
  }

  async function playPlaylist(playlist: Pick<Playlist, 'id' | 'name'>): Promise<void> {
    if (get(deps.blocked)) {
      deps.showInsufficientBalance();
      return;
    }
    if (!playlist.id) {
      toast('error', 'Unable to play playlist');
      return;
    }
    try {
      const result = await api.getPlaylistTracks(deps.token(), playlist.id);
      const tracks = result.error ? [] : (result.data?.tracks ?? []);
      if (tracks.length === 0) {
        toast('error', 'No tracks found in playlist');
        return;
      }
      playFromStart('playlist', tracks, playlist.id);
      closeSidebar();
      void deps.navigate(`/enjoyer/playlists/${encodeURIComponent(playlist.id)}`);
      toast('success', `Playing ${playlist.name}`);
    } catch (failure) {
      console.error('Error playing playlist:', failure);
      toast('error', 'Failed to play playlist');
    }
  }

  return {
    playLiked: () => playList('liked'),
    playVoted: () => playList('voted'),
    playPlaylist,
  };
}
