import { writable } from 'svelte/store';
import type { Torrent } from './types';

/** Least-recently-used map from track identifier to torrent; the first entry is the oldest. */
export class TorrentCache {
  readonly cache = new Map<string, Torrent>();

  constructor(
    readonly limit: number,
    readonly onDelete: (torrent: Torrent) => void,
  ) {}

  get(trackId: string): Torrent | undefined {
    const torrent = this.cache.get(trackId);
    if (torrent === undefined) return undefined;
    this.cache.delete(trackId);
    this.cache.set(trackId, torrent);
    return torrent;
  }

  /** Re-inserting a known identifier only refreshes its place; its old torrent is left alone. */
  set(trackId: string, torrent: Torrent): void {
    if (this.cache.has(trackId)) {
      this.cache.delete(trackId);
    } else if (this.cache.size >= this.limit) {
      const oldest = this.cache.keys().next();
      if (!oldest.done) {
        const evicted = this.cache.get(oldest.value);
        this.cache.delete(oldest.value);
        if (evicted) this.onDelete(evicted);
      }
    }
    this.cache.set(trackId, torrent);
  }

  has(trackId: string): boolean {
    return this.cache.has(trackId);
  }

  delete(trackId: string): boolean {
    const torrent = this.cache.get(trackId);
    if (!this.cache.delete(trackId)) return false;
    if (torrent) this.onDelete(torrent);
    return true;
  }

  /** Every torrent leaves, each through `onDelete`. */
  clear(): void {
    const torrents = [...this.cache.values()];
    this.cache.clear();
    for (const torrent of torrents) this.onDelete(torrent);
  }

  get size(): number {
    return this.cache.size;
  }
}

export const TORRENT_CACHE_LIMIT = 100;

// Leaving the cache stops a torrent's transfers and frees its pieces.
function destroyTorrent(torrent: Torrent): void {
  try {
    torrent.destroy();
  } catch (failure) {
    console.warn('Could not destroy torrent:', failure);
  }
}

const sharedCache = new TorrentCache(TORRENT_CACHE_LIMIT, destroyTorrent);

/** Set again with the same object after every insertion, so subscribers learn of the change. */
export const torrentCache = writable(sharedCache);

export function publishCache(): void {
  torrentCache.set(sharedCache);
}
