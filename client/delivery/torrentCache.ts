import { writable } from 'svelte/store';
import type { Torrent } from './types';
import { destroyTorrent } from './webtorrentClient';

/**
 * Least-recently-used map from track identifier to torrent; the first entry is the oldest. A torrent
 * holds its whole file in the page's memory once fetched, so the cache is bounded by count and by
 * the bytes of its files; the `keepRecent` most recently used entries (the track playing and the
 * ones fetched ahead of it) never leave for the bytes.
 */
export class TorrentCache {
  readonly cache = new Map<string, Torrent>();

  constructor(
    readonly limit: number,
    readonly onDelete: (torrent: Torrent) => void,
    readonly maxBytes = Infinity,
    readonly keepRecent = 1,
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
    this.cache.delete(trackId);
    this.cache.set(trackId, torrent);
    while (this.cache.size > this.limit) this.#dropOldest();
    while (this.cache.size > this.keepRecent && this.bytes > this.maxBytes) this.#dropOldest();
  }

  /** The length of the files of the cached torrents (as far as their metadata tells). */
  get bytes(): number {
    let total = 0;
    for (const torrent of this.cache.values()) total += torrent.length ?? 0;
    return total;
  }

  #dropOldest(): void {
    const oldest = this.cache.keys().next();
    if (oldest.done) return;
    const evicted = this.cache.get(oldest.value);
    this.cache.delete(oldest.value);
    if (evicted) this.onDelete(evicted);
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

// Twenty tracks, and no more than 64 MiB of files: the page keeps every piece in memory.
export const TORRENT_CACHE_LIMIT = 20;
export const TORRENT_CACHE_BYTES = 64 * 1024 * 1024;
/** The track playing and the two fetched ahead of it. */
export const TORRENT_CACHE_KEEP = 3;

// Leaving the cache stops a torrent's transfers and frees its pieces.
function evict(torrent: Torrent): void {
  try {
    destroyTorrent(torrent);
  } catch (failure) {
    console.warn('Could not destroy torrent:', failure);
  }
}

const sharedCache = new TorrentCache(
  TORRENT_CACHE_LIMIT,
  evict,
  TORRENT_CACHE_BYTES,
  TORRENT_CACHE_KEEP,
);

/** Set again with the same object after every insertion, so subscribers learn of the change. */
export const torrentCache = writable(sharedCache);

export function publishCache(): void {
  torrentCache.set(sharedCache);
}
