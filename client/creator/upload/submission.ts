import { get, writable } from 'svelte/store';
import { userStore } from '$core/session/userStore';
import { addToast, dismissToast, toasts } from '$core/toast/toastStore';
import { creatorApi } from '../api/creatorApi';
import { currentBatch, releaseDraft, type Batch, type DraftTrack } from './releaseDraft';

export interface SubmittedAlbum {
  id: string;
  title: string;
  releaseDate: string;
  songs: DraftTrack[];
}

export interface Submission {
  albums: SubmittedAlbum[];
  singles: DraftTrack[];
}

/**
 * The request body: singles in the order their files were added; each album's new tracks in the
 * album's order, numbered among all of the album's items (an existing album's own tracks included,
 * though they are not sent again). An existing album is named by its id on the service.
 */
export function buildSubmission(batch: Batch): Submission {
  const byId = new Map(batch.songs.map((song) => [song.id, song]));
  const singleIds = new Set(batch.singles.filter((i) => i.to_upload).map((i) => i._id));
  const albums = batch.albums.map((album) => {
    const songs: DraftTrack[] = [];
    album.songs.forEach((item, position) => {
      const track = item.to_upload ? byId.get(item._id) : undefined;
      if (track) songs.push({ ...track, album_order: position });
    });
    // An album that already exists travels under the service's own identifier.
    const sent: SubmittedAlbum = {
      id: album.album_id ?? album.id,
      title: album.title,
      releaseDate: album.releaseDate,
      songs,
    };
    return sent;
  });
  return { albums, singles: batch.songs.filter((song) => singleIds.has(song.id)) };
}

export const isComplete = (track: DraftTrack): boolean =>
  track.title.trim() !== '' && track.artists.length > 0;

export type SubmitOutcome = 'busy' | 'incomplete' | 'refused' | 'unreachable' | 'done';

const running = writable(false);
/** Whether a submission is on its way: a second one is refused meanwhile. */
export const submitting = { subscribe: running.subscribe };

/**
 * Sends the release once. Only an accepted release clears the draft; a refused or failed one leaves
 * it as it was, to be sent again.
 */
export async function submitRelease(): Promise<SubmitOutcome> {
  if (get(running)) return 'busy';
  const batch = currentBatch();
  if (!batch.songs.every(isComplete)) return 'incomplete';
  running.set(true);
  try {
    const result = await creatorApi.submitRelease(get(userStore).jwt ?? '', buildSubmission(batch));
    if (result.error) {
      console.error('Upload refused:', result.error);
      return 'refused';
    }
    releaseDraft.clear();
    return 'done';
  } catch {
    return 'unreachable';
  } finally {
    running.set(false);
  }
}

const OUTCOME_MESSAGES: Partial<Record<SubmitOutcome, string>> = {
  incomplete: "Can't submit before all songs have a title and artist.",
  refused: 'Upload failed. Please check your track details and try again.',
  unreachable: 'Failed to upload. Please try again later.',
};

// The message of the last try. Toast ids are reused once a toast is gone, so it is matched by its
// text too: another screen's toast that happens to get the same id is left alone.
let notice: { id: number; message: string } | undefined;

/**
 * Tells the user how a try ended. The message of the try before goes first: a failure that was
 * put right must not stay beside the success overlay, nor pile up under the next failure.
 */
export function announceOutcome(outcome: SubmitOutcome): void {
  if (outcome === 'busy') return;
  const last = notice;
  if (last && get(toasts).some((t) => t.id === last.id && t.message === last.message)) {
    dismissToast(last.id);
  }
  notice = undefined;
  const message = OUTCOME_MESSAGES[outcome];
  if (message) notice = { id: addToast({ type: 'error', message }), message };
}
