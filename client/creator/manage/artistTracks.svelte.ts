import { enjoyerApi } from '$listening/api/enjoyerApi';
import type { Track } from '$listening/api/types';
import { creatorApi } from '../api/creatorApi';
import { token } from '../dashboard/creatorPage.svelte';
import { failureText, refusedText } from '../dashboard/messages';

export interface ArtistTracksDeps {
  list: typeof enjoyerApi.getArtistTracks;
  remove: typeof creatorApi.removeArtistFromTrack;
  token: () => string;
}

export const defaultArtistTracksDeps: ArtistTracksDeps = {
  list: enjoyerApi.getArtistTracks,
  remove: creatorApi.removeArtistFromTrack,
  token,
};

/** What became of taking the artist off a track: the message to show, and the artists left. */
export type Removal =
  { ok: true; message: string; artistIds: string[] } | { ok: false; message: string };

/** The sentence for a refused removal; the last artist of the caller's own track gets its own. */
export function removalRefusedText(
  title: string,
  error: { status: number; body: unknown },
): string {
  if (error.status === 409) {
    return `"${title}" has no other artist. Give the track another artist first, then take this one off.`;
  }
  return refusedText('Failed to take the artist off the track: ', error);
}

/**
 * The tracks credited to one artist of the creator's, as the artist editor lists them, and taking the
 * artist off one of them. A list or an answer asked for another artist than the one shown now is
 * dropped, so a late answer never fills the list of the artist the creator moved on to.
 */
export class ArtistTracks {
  #tracks = $state<Track[]>([]);
  #loading = $state(false);
  #failed = $state(false);
  #removing = $state<string | null>(null);
  #artistId = '';
  #generation = 0;
  #deps: ArtistTracksDeps;

  constructor(deps: Partial<ArtistTracksDeps> = {}) {
    this.#deps = { ...defaultArtistTracksDeps, ...deps };
  }

  get tracks(): Track[] {
    return this.#tracks;
  }
  get loading(): boolean {
    return this.#loading;
  }
  get failed(): boolean {
    return this.#failed;
  }
  /** The track whose removal is on its way: one at a time, so every control waits. */
  get removing(): string | null {
    return this.#removing;
  }

  async load(artistId: string): Promise<void> {
    const mine = ++this.#generation;
    this.#artistId = artistId;
    this.#tracks = [];
    this.#failed = false;
    this.#removing = null;
    this.#loading = true;
    try {
      const result = await this.#deps.list(this.#deps.token(), artistId);
      if (mine !== this.#generation) return;
      if (result.error) this.#failed = true;
      else this.#tracks = result.data.tracks ?? [];
    } catch {
      // logged by the request layer
      if (mine === this.#generation) this.#failed = true;
    }
    if (mine === this.#generation) this.#loading = false;
  }

  /** Nothing asked for before now is used any more. */
  stop(): void {
    this.#generation++;
  }

  async remove(track: Track): Promise<Removal> {
    const mine = this.#generation;
    const artistId = this.#artistId;
    if (this.#removing) return { ok: false, message: '' };
    this.#removing = track.id;
    try {
      const result = await this.#deps.remove(this.#deps.token(), artistId, track.id);
      if (result.error)
        return { ok: false, message: removalRefusedText(track.title, result.error) };
      if (mine === this.#generation) this.#tracks = this.#tracks.filter((t) => t.id !== track.id);
      return {
        ok: true,
        message: `Taken off "${track.title}".`,
        artistIds: (result.data.artist_ids ?? []).map(String),
      };
    } catch (failure) {
      return {
        ok: false,
        message: failureText('Error taking the artist off the track: ', failure),
      };
    } finally {
      if (mine === this.#generation) this.#removing = null;
    }
  }
}
