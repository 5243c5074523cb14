/** The small part of the torrent library the page uses. */
export interface TorrentFile {
  name: string;
  renderTo(
    element: HTMLMediaElement,
    callback: (error: Error | null | undefined, element?: HTMLMediaElement) => void,
  ): void;
  select(): void;
}

export interface Torrent {
  infoHash: string;
  files: TorrentFile[];
  downloaded?: number;
  length?: number;
  addWebSeed(url: string): void;
  on(event: 'download' | 'done' | 'error', listener: (...args: unknown[]) => void): void;
  destroy(callback?: (error?: Error) => void): void;
}

export interface TorrentClient {
  add(
    torrentId: string,
    options: { announce: string[] },
    onTorrent: (torrent: Torrent) => void,
  ): Torrent | void;
  on?(event: 'error', listener: (error: unknown) => void): void;
}

export type WebTorrentConstructor = new (options: { dht: boolean; lsd: boolean }) => TorrentClient;

declare global {
  interface Window {
    WebTorrent?: WebTorrentConstructor;
  }
}
