import { get, type Readable } from 'svelte/store';
import { addToast } from '$core/toast/toastStore';
import { enjoyerApi } from '../api/enjoyerApi';
import type { Collection, PreparedTrack } from '../api/types';
import { prepareTracks } from '../api/utils';
import { playerHandle, trackList, startQueue } from '../stores/enjoyerStore';

export interface CollectionPlayDeps {
  token: () => string;
  signedIn: () => boolean;
  blocked: Readable<boolean>;
  showLogin: () => void;
  showInsufficientBalance: () => void;
  /** False once the home screen is left: a collection that answers later is not played. */
  shown?: () => boolean;
  api?: Pick<typeof enjoyerApi, 'getCollectionTracks'>;
  /** Asks for a track's signed address ahead, kept on the record given. */
  warmTrack?: (track: PreparedTrack) => void;
  now?: () => number;
}

/** A collection's tracks asked for ahead are used by a click this soon after; later it asks again. */
export const AHEAD_KEPT_MS = 60_000;

type Ahead = { token: string; at: number; tracks: Promise<PreparedTrack[] | null> };

const toast = (type: 'success' | 'error', message: string) =>
  addToast({ type, message, dismissible: true, timeout: 3000 });

/** The play button of a collection card: the whole collection, without leaving the home screen. */
export function createCollectionPlay(deps: CollectionPlayDeps) {
  const api = deps.api ?? enjoyerApi;
  const now = deps.now ?? Date.now;
  const warmTrack = deps.warmTrack ?? ((track) => get(playerHandle)?.warm?.(track));
  /** Tracks asked for while a pointer rested on a card, by collection: a click takes them over. */
  const ahead = new Map<string, Ahead>();

  /** The collection's tracks; null when the service refused them. Throws when it is out of reach. */
  const ask = async (id: string): Promise<PreparedTrack[] | null> => {
    const result = await api.getCollectionTracks(deps.token(), id);
    return result.error ? null : prepareTracks(result.data?.tracks);
  };

  /** Asked for by this user, not too long ago. */
  const fresh = (kept: Ahead | undefined): kept is Ahead =>
    !!kept && kept.token === deps.token() && now() - kept.at <= AHEAD_KEPT_MS;

  /** What a pointer asked for ahead for this user, not too long ago; it is used once. */
  const takeAhead = (id: string) => {
    const kept = ahead.get(id);
    ahead.delete(id);
    if (!fresh(kept)) return null;
    return kept.tracks.catch(() => ask(id));
  };

  /**
   * A pointer rests on a card's play button: its tracks are asked for, and then the first one's
   * signed address, so that the click starts the sound with no round trip.
   */
  function warm(collection: Pick<Collection, 'id'>): void {
    const id = collection.id;
    if (!id || !deps.signedIn() || get(deps.blocked)) return;
    if (fresh(ahead.get(id))) return;
    const tracks = ask(id);
    const entry = { token: deps.token(), at: now(), tracks };
    ahead.set(id, entry);
    tracks.then(
      (list) => {
        const first = list?.[0];
        if (first && ahead.get(id) === entry && (!deps.shown || deps.shown())) warmTrack(first);
      },
      () => {
        if (ahead.get(id) === entry) ahead.delete(id);
      },
    );
  }

  async function playCollection(collection: Pick<Collection, 'id' | 'name'>) {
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
      const tracks = (await (takeAhead(collection.id) ?? ask(collection.id))) ?? [];
      if (deps.shown && !deps.shown()) return;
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
  }

  return Object.assign(playCollection, { warm });
}
