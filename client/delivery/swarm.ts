import { get } from 'svelte/store';
import { configText } from '$core/config/config';
import { publishCache, torrentCache } from './torrentCache';
import type { Torrent, TorrentClient, TorrentFile } from './types';
import { destroyTorrent, loadWebTorrent, torrentClient } from './webtorrentClient';

/** What a player lends the swarm path; delivery knows nothing else about players. */
export interface SwarmPlayer {
  audioElement(): HTMLAudioElement | null;
  /** The player's load generation now. */
  generation(): number;
  /** The track's direct address (may ask the service for a signed one); null when none. */
  resolveAddress(trackId: string): Promise<string | null>;
  /** The torrent address written in the track record, if any. */
  torrentUrlOf(trackId: string): string | null | undefined;
  /** The player's Ready step for a load. */
  ready(generation: number): void;
  applyVolume(): void;
  setLoading(loading: boolean): void;
  setBuffered(percent: number): void;
  currentTorrent(): Torrent | null;
  setCurrentTorrent(torrent: Torrent): void;
}

const AUDIO_NAME = /\.(mp3|wav|m4a)$/;

/** Extensions are matched as written, in lower case. */
export function findAudioFile(torrent: Torrent): TorrentFile | undefined {
  return torrent.files.find((file) => AUDIO_NAME.test(file.name));
}

/** Whether the engine's media source takes the formats the swarm delivers. */
export function mediaSourceAccepts(): boolean {
  const source = (globalThis as { MediaSource?: { isTypeSupported(type: string): boolean } })
    .MediaSource;
  if (!source) return false;
  return (
    source.isTypeSupported('audio/mpeg') || source.isTypeSupported('audio/mp4; codecs="mp4a.40.2"')
  );
}

export function torrentAddress(trackId: string, recorded?: string | null): string {
  return recorded || `${configText('PUBLIC_S3_CDN_ENDPOINT') ?? ''}/torrents/${trackId}.torrent`;
}

function announceList(): string[] {
  const tracker = configText('PUBLIC_TRACKER_ENDPOINT');
  return tracker ? [tracker] : [];
}

interface PendingAdd {
  ready: Promise<Torrent>;
  /** A preload joined: the torrent goes to the cache, so an abandoned playback must not destroy it. */
  keep: boolean;
}

// A preload and a playback of the same track can overlap before the first add is ready; the second
// joins the first instead of fetching the torrent file twice.
const pending = new Map<string, PendingAdd>();
// The library does not want the same web seed twice on one torrent.
const seeded = new WeakSet<Torrent>();

function addOnce(client: TorrentClient, trackId: string, url: string, keep: boolean): PendingAdd {
  const existing = pending.get(trackId);
  if (existing) {
    existing.keep ||= keep;
    return existing;
  }
  let settle!: { resolve: (torrent: Torrent) => void; reject: (failure: unknown) => void };
  const ready = new Promise<Torrent>((resolve, reject) => (settle = { resolve, reject }));
  const entry: PendingAdd = { keep, ready };
  pending.set(trackId, entry);
  const finish = () => {
    if (pending.get(trackId) === entry) pending.delete(trackId);
  };
  try {
    const added = client.add(url, { announce: announceList() }, (torrent) => {
      finish();
      settle.resolve(torrent);
    });
    // A torrent file that cannot be fetched or read never becomes ready: fail the add, so that
    // nobody waits on it forever and a later attempt starts afresh.
    added?.on?.('error', (failure) => {
      finish();
      settle.reject(failure);
    });
  } catch (failure) {
    finish();
    settle.reject(failure);
  }
  return entry;
}

function addWebSeed(torrent: Torrent, url: string): void {
  if (seeded.has(torrent)) return;
  torrent.addWebSeed(url);
  seeded.add(torrent);
}

function destroyQuietly(torrent: Torrent): void {
  try {
    destroyTorrent(torrent);
  } catch {
    // already gone
  }
}

export function createSwarmPath(player: SwarmPlayer) {
  // Torrents whose download this player already follows: a cached torrent played again keeps its one
  // pair of listeners.
  const followed = new WeakSet<Torrent>();

  /**
   * The buffered bar follows the torrent's download while it is the current torrent, whether it was
   * added for this playback, preloaded or taken from the cache.
   */
  function followDownload(torrent: Torrent): void {
    const mine = () => player.currentTorrent()?.infoHash === torrent.infoHash;
    const show = () =>
      player.setBuffered(((torrent.downloaded ?? 0) / (torrent.length || 1)) * 100);
    show();
    if (followed.has(torrent)) return;
    followed.add(torrent);
    torrent.on('download', () => {
      if (mine()) show();
    });
    torrent.on('done', () => {
      if (mine()) player.setBuffered(100);
    });
  }

  /** Resolves true on success, false when the load it belonged to was abandoned; rejects on failure. */
  function renderTorrentFile(file: TorrentFile | undefined, generation: number): Promise<boolean> {
    const element = player.audioElement();
    if (!file || !element) return Promise.reject(new Error('No audio file/player available'));
    return new Promise<boolean>((resolve, reject) => {
      file.renderTo(element, (error) => {
        if (player.generation() !== generation) {
          resolve(false);
          return;
        }
        if (error) {
          console.error('Error rendering torrent file:', error);
          reject(error);
          return;
        }
        player.applyVolume();
        element.addEventListener('canplay', () => player.ready(generation), { once: true });
        resolve(true);
      });
    });
  }

  async function render(file: TorrentFile | undefined, generation: number): Promise<void> {
    try {
      await renderTorrentFile(file, generation);
    } catch {
      if (player.generation() === generation) player.setLoading(false);
    }
  }

  async function seedWith(torrent: Torrent, trackId: string, warning: string): Promise<void> {
    try {
      const url = await player.resolveAddress(trackId);
      if (url) addWebSeed(torrent, url);
    } catch (failure) {
      console.warn(warning, failure);
    }
  }

  async function playFromSwarm(trackId: string, generation: number): Promise<void> {
    // The first use of the swarm waits for its library.
    const client = get(torrentClient) ?? (await loadWebTorrent());
    if (player.generation() !== generation) return;
    if (!client || !player.audioElement()) {
      player.setLoading(false);
      return;
    }
    const cache = get(torrentCache);
    const cached = cache.get(trackId);
    if (cached) {
      player.setCurrentTorrent(cached);
      const file = findAudioFile(cached);
      if (!file) {
        player.setLoading(false);
        console.log('No audio file found in cached torrent:', trackId);
        return;
      }
      followDownload(cached);
      await render(file, generation);
      return;
    }

    const add = addOnce(
      client,
      trackId,
      torrentAddress(trackId, player.torrentUrlOf(trackId)),
      false,
    );
    let torrent: Torrent;
    try {
      torrent = await add.ready;
    } catch (failure) {
      console.error('Could not add torrent:', failure);
      if (player.generation() === generation) player.setLoading(false);
      return;
    }
    if (player.generation() !== generation) {
      // The user moved on; a torrent a preload asked for too stays for the cache.
      if (!add.keep && !get(torrentCache).has(trackId)) destroyQuietly(torrent);
      return;
    }
    player.setCurrentTorrent(torrent);
    get(torrentCache).set(trackId, torrent);
    publishCache();

    const file = findAudioFile(torrent);
    if (!file) {
      player.setLoading(false);
      console.log('No audio file found in torrent:', trackId);
      return;
    }
    await seedWith(torrent, trackId, 'Could not add webseed:');
    if (player.generation() !== generation) return;

    followDownload(torrent);
    await render(file, generation);
  }

  async function preloadTorrent(trackId: string): Promise<void> {
    if (get(torrentCache).has(trackId)) return;
    const client = get(torrentClient) ?? (await loadWebTorrent());
    if (!client || get(torrentCache).has(trackId)) return;
    let torrent: Torrent;
    try {
      const add = addOnce(
        client,
        trackId,
        torrentAddress(trackId, player.torrentUrlOf(trackId)),
        true,
      );
      torrent = await add.ready;
    } catch (failure) {
      console.warn(`Preload failed for track ${trackId}:`, failure);
      return;
    }
    const cache = get(torrentCache);
    if (!cache.has(trackId)) {
      cache.set(trackId, torrent);
      publishCache();
    }
    await seedWith(torrent, trackId, 'Could not add preload webseed:');
    console.log('Preloaded torrent metadata for track: ' + trackId);
  }

  /**
   * A signed-out user's torrents carry that user's signed web seeds: they all go, and adds still on
   * their way are forgotten so that they start afresh when asked for again.
   */
  function forgetTorrents(): void {
    pending.clear();
    get(torrentCache).clear();
    publishCache();
  }

  return { playFromSwarm, preloadTorrent, renderTorrentFile, forgetTorrents };
}

export type SwarmPath = ReturnType<typeof createSwarmPath>;
