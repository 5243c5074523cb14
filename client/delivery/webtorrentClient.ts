import { get, writable } from 'svelte/store';
import { configFlag } from '$core/config/config';
import { whenIdle } from '$core/ui/whenIdle';
import type { Torrent, TorrentClient, WebTorrentConstructor } from './types';

export const WEBTORRENT_SCRIPT = '/vendor/webtorrent.min.js';

/** The page's one torrent client; empty while the swarm is off or its library is not loaded. */
export const torrentClient = writable<TorrentClient | null>(null);

/**
 * Whether this engine can take part in a swarm: peers talk over WebRTC, and an engine built without
 * it (the Linux window's) could only fetch every torrent whole from its web seed, on top of the
 * audio element's own download of the same file.
 */
export function canReachPeers(): boolean {
  return typeof (globalThis as { RTCPeerConnection?: unknown }).RTCPeerConnection === 'function';
}

/** The swarm is used only where it is switched on and the engine can reach peers. */
export function isWebTorrentOn(): boolean {
  return configFlag('PUBLIC_WEBTORRENT_ON') && canReachPeers();
}

function createClient(WebTorrent: WebTorrentConstructor): TorrentClient {
  // Peers come only from the service's tracker and the web seeds.
  const client = new WebTorrent({ dht: false, lsd: false });
  client.on?.('error', (error) => console.error('WebTorrent error:', error));
  torrentClient.set(client);
  return client;
}

// The library is most of the page's script: it is fetched when the swarm is first used, never for
// the first screen. One load for the page, however many callers ask at once.
let loading: Promise<TorrentClient | null> | null = null;

function loadScript(): Promise<TorrentClient | null> {
  return new Promise((resolve) => {
    const script = document.createElement('script');
    script.src = WEBTORRENT_SCRIPT;
    script.async = true;
    const failed = () => {
      console.error('❌ Failed to load WebTorrent script');
      // A later use of the swarm tries again.
      script.remove();
      loading = null;
      resolve(null);
    };
    script.onload = () => {
      const loaded = window.WebTorrent;
      if (!loaded) {
        failed();
        return;
      }
      console.log('✅ WebTorrent Loaded');
      resolve(createClient(loaded));
    };
    script.onerror = failed;
    document.body.appendChild(script);
  });
}

/**
 * The torrent client, loading its library first if need be; null while the swarm is off or the
 * library could not be loaded.
 */
export function loadWebTorrent(): Promise<TorrentClient | null> {
  const present = get(torrentClient);
  if (present) return Promise.resolve(present);
  if (!isWebTorrentOn()) return Promise.resolve(null);
  if (loading) return loading;
  const constructor = window.WebTorrent;
  if (constructor) {
    console.log('✅ WebTorrent already loaded');
    loading = Promise.resolve(createClient(constructor));
  } else {
    loading = loadScript();
  }
  return loading;
}

/** Starts loading the library and returns at once; the client appears in `torrentClient` later. */
export function initWebTorrent(): void {
  void loadWebTorrent();
}

/**
 * Loads the library once the page has nothing better to do (playback has started and the swarm is
 * likely to be wanted for the next tracks). Returns at once.
 */
export function warmWebTorrent(): void {
  if (!isWebTorrentOn() || loading || get(torrentClient)) return;
  whenIdle(initWebTorrent);
}

/** A stream of the library's transfer pipes, as far as telling where it leads. */
interface PipedStream {
  destroyed?: boolean;
  _readableState?: { pipeTo?: PipedStream | null; pipes?: PipedStream | PipedStream[] | null };
}

interface ThrottledClient {
  throttleGroups?: Partial<Record<'down' | 'up', { throttles?: PipedStream[] }>>;
}

/** Whether a counter no longer feeds a live end (a closed end unpipes itself). */
function leadsNowhere(counter: PipedStream | null | undefined): boolean {
  const state = counter?._readableState;
  if (!state || state.pipes === undefined) return false;
  const ends = state.pipes === null ? [] : Array.isArray(state.pipes) ? state.pipes : [state.pipes];
  return ends.every((end) => end.destroyed);
}

/**
 * Every connection of the library runs through one of the client's rate throttles: connection →
 * throttle → counter → protocol, and back the same way. Closing a connection unpipes its ends but
 * never ends the throttles, so each closed connection's pair stays in the client's lists for the
 * life of the page, and with them the counters' connection, its torrent, and whatever that torrent
 * still holds. A throttle whose counter feeds no live end has nothing left to carry: it leaves the
 * list, and the dead pipe goes with it. (Destroying the throttle instead would fail the counter
 * with an error nobody listens to.)
 */
function releaseClosedThrottles(client: TorrentClient): void {
  const groups = (client as ThrottledClient).throttleGroups;
  for (const group of [groups?.down, groups?.up]) {
    const throttles = group?.throttles ?? [];
    for (let i = throttles.length - 1; i >= 0; i--) {
      if (leadsNowhere(throttles[i]?._readableState?.pipeTo)) throttles.splice(i, 1);
    }
  }
}

/**
 * Stops a torrent's transfers and lets its pieces go, with the connections the library would keep.
 * Throws what the torrent's own destroy throws, once the client is cleaned up.
 */
export function destroyTorrent(torrent: Torrent): void {
  const client = get(torrentClient);
  try {
    torrent.destroy();
  } finally {
    if (client) releaseClosedThrottles(client);
  }
}
