import { get, type Readable } from 'svelte/store';
import { addToast } from '$core/toast/toastStore';
import { enjoyerApi } from '../api/enjoyerApi';
import type { Collection } from '../api/types';
import { prepareTracks } from '../api/utils';
import { trackList, startQueue } from '../stores/enjoyerStore';

export interface CollectionPlayDeps {
  token: () => string;
  signedIn: () => boolean;
  blocked: Readable<boolean>;
  showLogin: () => void;
  showInsufficientBalance: () => void;
  /** False once the home screen is left: a collection that answers later is not played. */
  shown?: () => boolean;
  api?: Pick<typeof enjoyerApi, 'getCollectionTracks'>;
}

const toast = (type: 'success' | 'error', message: string) =>
  addToast({ type, message, dismissible: true, timeout: 3000 });

/** The play button of a collection card: the whole collection, without leaving the home screen. */
export function createCollectionPlay(deps: CollectionPlayDeps) {
  const api = deps.api ?? enjoyerApi;

  return async function playCollection(collection: Pick<Collection, 'id' | 'name'>) {
    if (!deps.signedIn()) {
      deps.showLogin();
      return;
    }
    if (get(deps.blocked)) {
      deps.showInsufficientBalance();
      return;
    }
    if (!collection.id) {
      console.error('ERROR: collectionId is missing');
      toast('error', 'Unable to play collection');
      return;
    }
    try {
      const result = await api.getCollectionTracks(deps.token(), collection.id);
      if (deps.shown && !deps.shown()) return;
      const tracks = result.error ? [] : prepareTracks(result.data?.tracks);
      const first = tracks[0];
      if (!first) {
        console.error('ERROR: No tracks found or API error');
        toast('error', 'No tracks found in collection');
        return;
      }
      trackList.set(tracks);
      startQueue('collection', tracks, 0, collection.id);
      toast('success', `Playing ${collection.name}`);
    } catch (failure) {
      console.error('EXCEPTION caught in handlePlayCollection:', failure);
      toast('error', 'Failed to play collection');
    }
  };
}
