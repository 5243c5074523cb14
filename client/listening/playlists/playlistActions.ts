import { addToast } from '$core/toast/toastStore';
import { enjoyerApi } from '../api/enjoyerApi';
import type { Playlist, PreparedTrack } from '../api/types';
import { playlistAdded, trackAddedToPlaylist } from './libraryState';
import { playlistFromCreation } from './playlistRules';

/** The service's answer to adding a track the playlist already holds. */
const DUPLICATE = 409;

const toast = (type: 'success' | 'error' | 'warning', message: string, timeout = 3000) =>
  addToast({ type, message, dismissible: true, timeout });

export type PlaylistApi = Pick<
  typeof enjoyerApi,
  | 'createPlaylist'
  | 'addTrackToPlaylist'
  | 'removeTrackFromPlaylist'
  | 'updatePlaylist'
  | 'deletePlaylist'
  | 'getPlaylistTracks'
>;

/** The two choices of the add-to-playlist popup. */
export function createAddToPlaylist(token: () => string, api: PlaylistApi = enjoyerApi) {
  async function addTo(playlist: Pick<Playlist, 'id'>, track: PreparedTrack): Promise<void> {
    try {
      const result = await api.addTrackToPlaylist(token(), playlist.id, track.id);
      if (result.error?.status === DUPLICATE) {
        toast('warning', 'This track is already in the playlist.');
        return;
      }
      if (result.error) {
        toast('error', `Failed to add '${track.title}' to playlist`);
        return;
      }
      trackAddedToPlaylist(playlist.id, track.id);
      toast('success', `Added '${track.title}' to playlist`);
    } catch (failure) {
      console.error('Error adding track to playlist:', failure);
      toast('error', `Failed to add '${track.title}' to playlist`);
    }
  }

  async function createWith(track: PreparedTrack): Promise<void> {
    try {
      const created = await api.createPlaylist(token());
      if (created.error) return;
      const playlist = playlistFromCreation(created.data);
      playlistAdded(playlist);
      const added = await api.addTrackToPlaylist(token(), playlist.id, track.id);
      if (added.error) {
        toast('warning', `Playlist created but failed to add '${track.title}'.`);
        return;
      }
      trackAddedToPlaylist(playlist.id, track.id);
      toast('success', `Successfully created new playlist with '${track.title}'.`);
    } catch (failure) {
      console.error('Error creating playlist:', failure);
      toast('error', 'Failed to create new playlist.');
    }
  }

  return { addTo, createWith };
}
