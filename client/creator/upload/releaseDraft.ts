import { get, writable } from 'svelte/store';
import { userStore } from '$core/session/userStore';
import type { ReleaseArtist } from '../api/types';
import { localDate } from '../dates';

/** PROCESSING: every byte is sent and the service is converting the file before it answers. */
export type UploadState = 'UPLOADING' | 'PROCESSING' | 'UPLOADED' | 'FAILED';

export interface Touched {
  other_genres: boolean;
  artists: boolean;
  other_artists: boolean;
  release_date?: boolean;
}

/** A track of the release, in the form in which it is submitted. */
export interface DraftTrack {
  id: string;
  title: string;
  other_genres: string[];
  artists: ReleaseArtist[];
  other_artists: string[];
  fileid: string | null;
  release_date: string;
  album_order: number;
  touched: Touched;
}

/** The file behind a track; `id` is the track's. */
export interface FileEntry {
  id: string;
  file: File;
  upload_state: UploadState;
  fileid?: string;
  /** Percent of the file sent, 0 … 100. */
  progress: number;
  /** Why the last try failed, as the screen says it. */
  failure?: string;
  /** The service refused this file: sending it again would be refused again. */
  refused?: boolean;
}

export interface OverviewItem {
  /** Unique on the page: the drag-and-drop lists key on it. */
  id: number;
  /** The draft track's id, or the service's id for a track an existing album already has. */
  _id: string;
  title: string;
  to_upload: boolean;
}

export interface DraftAlbum {
  id: string;
  title: string;
  releaseDate: string;
  songs: OverviewItem[];
  /** The service's identifier when the album already exists there. */
  album_id?: string;
}

export interface Batch {
  songs: DraftTrack[];
  files: FileEntry[];
  albums: DraftAlbum[];
  /** The Overview's Singles list, kept with the draft so it survives leaving the page. */
  singles: OverviewItem[];
  other_genres: string[];
  artists: ReleaseArtist[];
  other_artists: string[];
}

export interface Draft {
  batches: [Batch];
}

const emptyBatch = (): Batch => ({
  songs: [],
  files: [],
  albums: [],
  singles: [],
  other_genres: [],
  artists: [],
  other_artists: [],
});

const draft = writable<Draft>({ batches: [emptyBatch()] });

function updateBatch(change: (batch: Batch) => Batch): void {
  draft.update((d) => ({ batches: [change(d.batches[0])] }));
}

/** A new track of the release with the release's current defaults. */
export function newTrack(batch: Batch, today = new Date()): DraftTrack {
  return {
    id: crypto.randomUUID(),
    title: '',
    other_genres: [...batch.other_genres],
    artists: [...batch.artists],
    other_artists: [...batch.other_artists],
    fileid: null,
    release_date: localDate(today),
    album_order: 0,
    touched: { other_genres: false, artists: false, other_artists: false },
  };
}

/** The release's defaults for every field the creator has not touched on this track. */
export function withDefaults(track: DraftTrack, batch: Batch): DraftTrack {
  return {
    ...track,
    other_genres: track.touched.other_genres ? track.other_genres : [...batch.other_genres],
    artists: track.touched.artists ? track.artists : [...batch.artists],
    other_artists: track.touched.other_artists ? track.other_artists : [...batch.other_artists],
  };
}

/** The Overview label of a track: its title in quotes and its artists. */
export function itemTitle(title: string, artists: { name: string }[]): string {
  return `"${title}" - ${artists.map((a) => a.name).join(', ')}`;
}

let itemSerial = 0;
export const nextItemId = (): number => ++itemSerial;

export function trackItem(track: DraftTrack): OverviewItem {
  return {
    id: nextItemId(),
    _id: track.id,
    title: itemTitle(track.title, track.artists),
    to_upload: true,
  };
}

/**
 * The Overview's lists brought in line with the tracks: deleted tracks leave both the singles and
 * the albums, tracks placed nowhere yet join the end of the singles in file order, and labels follow
 * the current titles and artists. The first opening puts every track among the singles.
 */
export function reconcileOverview(batch: Batch): Batch {
  const byId = new Map(batch.songs.map((song) => [song.id, song]));
  const relabel = (item: OverviewItem): OverviewItem => {
    const track = item.to_upload ? byId.get(item._id) : undefined;
    return track ? { ...item, title: itemTitle(track.title, track.artists) } : item;
  };
  const keep = (item: OverviewItem) => !item.to_upload || byId.has(item._id);
  const albums = batch.albums.map((album) => ({
    ...album,
    songs: album.songs.filter(keep).map(relabel),
  }));
  const singles = batch.singles.filter(keep).map(relabel);
  const placed = new Set(
    [...singles, ...albums.flatMap((album) => album.songs)]
      .filter((i) => i.to_upload)
      .map((i) => i._id),
  );
  for (const song of batch.songs) if (!placed.has(song.id)) singles.push(trackItem(song));
  return { ...batch, albums, singles };
}

/** The draft of the release being prepared; it outlives the upload page. */
export const releaseDraft = {
  subscribe: draft.subscribe,

  /** Appends a track and its file (the Part's batch-and-position form; only batch 0 exists). */
  add_Song_and_File(_batch: number, song: DraftTrack, file: FileEntry): void {
    updateBatch((b) => ({ ...b, songs: [...b.songs, song], files: [...b.files, file] }));
  },

  /** Removes the track and file at a position. */
  remove_Song_and_File(_batch: number, position: number): void {
    const song = get(draft).batches[0].songs[position];
    if (song) releaseDraft.removeTrack(song.id);
  },

  removeTrack(trackId: string): void {
    updateBatch((b) => ({
      ...b,
      songs: b.songs.filter((s) => s.id !== trackId),
      files: b.files.filter((f) => f.id !== trackId),
    }));
  },

  /** Changes the track with this id, if it is still in the draft. */
  updateTrack(trackId: string, change: (track: DraftTrack) => DraftTrack): void {
    updateBatch((b) => ({
      ...b,
      songs: b.songs.map((s) => (s.id === trackId ? change(s) : s)),
    }));
  },

  /** Changes the file entry of this track, if it is still in the draft. */
  updateFile(trackId: string, change: Partial<FileEntry>): void {
    updateBatch((b) => ({
      ...b,
      files: b.files.map((f) => (f.id === trackId ? { ...f, ...change } : f)),
    }));
  },

  setDefaults(change: Partial<Pick<Batch, 'other_genres' | 'artists'>>): void {
    updateBatch((b) => ({ ...b, ...change }));
  },

  setArrangement(change: Partial<Pick<Batch, 'albums' | 'singles'>>): void {
    updateBatch((b) => ({ ...b, ...change }));
  },

  reconcile(): void {
    updateBatch(reconcileOverview);
  },

  clear(): void {
    draft.set({ batches: [emptyBatch()] });
    forAnotherUser.set(false);
  },
};

export const currentBatch = (): Batch => get(draft).batches[0];

/** The answer to "Uploading for another user?". */
export const forAnotherUser = writable(false);

// A draft belongs to the account that made it: signing out, or another account signing in, drops it.
let owner: string | null = null;
userStore.subscribe(({ user }) => {
  const id = user ? String(user.user_id) : null;
  if (owner !== null && id !== owner) releaseDraft.clear();
  if (id !== null) owner = id;
  else owner = null;
});
