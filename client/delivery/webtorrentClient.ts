import { writable } from 'svelte/store';
import { configFlag } from '$core/config/config';
import type { TorrentClient, WebTorrentConstructor } from './types';

export const WEBTORRENT_SCRIPT = '/vendor/webtorrent.min.js';

/** The page's one torrent client; empty while the swarm is off or its library is not loaded. */
export const torrentClient = writable<TorrentClient | null>(null);

export function isWebTorrentOn(): boolean {
  return configFlag('PUBLIC_WEBTORRENT_ON');
}

function createClient(WebTorrent: WebTorrentConstructor): void {
  // Peers come only from the service's tracker and the web seeds.
  const client = new WebTorrent({ dht: false, lsd: false });
  client.on?.('error', (error) => console.error('WebTorrent error:', error));
  torrentClient.set(client);
}

let started = false;

/** Starts loading the library and returns at once; the client appears in `torrentClient` later. */
export function initWebTorrent(): void {
  if (!isWebTorrentOn() || started) return;
  // One client for the page, however often the shell starts up.
  started = true;
  const present = window.WebTorrent;
  if (present) {
    console.log('✅ WebTorrent already loaded');
    createClient(present);
    return;
  }
  const script = document.createElement('script');
  script.src = WEBTORRENT_SCRIPT;
  script.async = true;
  script.onload = () => {
    const loaded = window.WebTorrent;
    if (!loaded) {
      console.error('❌ Failed to load WebTorrent script');
      return;
    }
    console.log('✅ WebTorrent Loaded');
    createClient(loaded);
  };
  script.onerror = () => console.error('❌ Failed to load WebTorrent script');
  document.body.appendChild(script);
}
