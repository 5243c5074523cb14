import { beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import type { SwarmPlayer } from './swarm';
import type { Torrent, TorrentClient, TorrentFile } from './types';

const env = vi.hoisted((): Record<string, string> => ({
  PUBLIC_TRACKER_ENDPOINT: 'ws://svc.test/tracker',
  PUBLIC_S3_CDN_ENDPOINT: 'http://svc.test/cdn',
}));
vi.mock('$env/dynamic/public', () => ({ env }));

type RenderCallback = (error: Error | null) => void;

function fakeFile(name: string) {
  const file = {
    name,
    renders: [] as RenderCallback[],
    renderTo: vi.fn((_el: HTMLMediaElement, cb: RenderCallback) => file.renders.push(cb)),
    select: vi.fn(),
  };
  return file;
}

function fakeTorrent(infoHash: string, names = ['a.mp3']) {
  const listeners: Record<string, (() => void)[]> = {};
  return {
    infoHash,
    files: names.map(fakeFile),
    downloaded: 0,
    length: 0,
    addWebSeed: vi.fn(),
    destroy: vi.fn(),
    on: vi.fn((event: string, cb: () => void) => (listeners[event] ??= []).push(cb)),
    emit: (event: string) => listeners[event]?.forEach((cb) => cb()),
  };
}
type FakeTorrent = ReturnType<typeof fakeTorrent>;

let swarm: typeof import('./swarm');
let cacheModule: typeof import('./torrentCache');
let clientModule: typeof import('./webtorrentClient');
let adds: {
  url: string;
  options: unknown;
  ready: (t: FakeTorrent) => void;
  fail: (error: Error) => void;
}[];
function fakeClient(): TorrentClient {
  return {
    add: (url, options, ready) => {
      const errorListeners: ((error: Error) => void)[] = [];
      adds.push({
        url,
        options,
        ready: ready as (t: FakeTorrent) => void,
        fail: (error) => errorListeners.forEach((cb) => cb(error)),
      });
      return {
        on: (_event: string, cb: (error: Error) => void) => errorListeners.push(cb),
      } as never;
    },
  };
}

let player: SwarmPlayer & { gen: number; current: Torrent | null; element: HTMLAudioElement };

beforeEach(async () => {
  vi.resetModules();
  // jsdom has no WebRTC; the engines the swarm runs in do.
  vi.stubGlobal('RTCPeerConnection', class {});
  delete env.PUBLIC_WEBTORRENT_ON;
  delete window.WebTorrent;
  document.body.innerHTML = '';
  vi.spyOn(console, 'log').mockImplementation(() => {});
  swarm = await import('./swarm');
  cacheModule = await import('./torrentCache');
  clientModule = await import('./webtorrentClient');
  adds = [];
  clientModule.torrentClient.set(fakeClient());
  const p = {
    gen: 1,
    current: null as Torrent | null,
    element: document.createElement('audio'),
    audioElement: () => p.element,
    generation: () => p.gen,
    resolveAddress: vi.fn(async () => 'http://svc.test/signed/a.mp3'),
    torrentUrlOf: vi.fn((): string | null => null),
    ready: vi.fn(),
    applyVolume: vi.fn(),
    setLoading: vi.fn(),
    setBuffered: vi.fn(),
    currentTorrent: () => p.current,
    setCurrentTorrent: (t: Torrent) => {
      p.current = t;
    },
  };
  player = p;
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const cache = () => get(cacheModule.torrentCache);

describe('playFromSwarm', () => {
  test('adds at the default address with the tracker, seeds, renders and goes ready on canplay', async () => {
    const path = swarm.createSwarmPath(player);
    const done = path.playFromSwarm('tr1', 1);
    expect(adds).toEqual([
      {
        url: 'http://svc.test/cdn/torrents/tr1.torrent',
        options: { announce: ['ws://svc.test/tracker'] },
        ready: expect.any(Function),
        fail: expect.any(Function),
      },
    ]);
    const torrent = fakeTorrent('h1', ['cover.jpg', 'a.mp3']);
    adds[0]!.ready(torrent);
    await flush();
    expect(cache().get('tr1')).toBe(torrent);
    expect(player.current).toBe(torrent);
    expect(torrent.addWebSeed).toHaveBeenCalledWith('http://svc.test/signed/a.mp3');
    torrent.downloaded = 25;
    torrent.length = 100;
    torrent.emit('download');
    expect(player.setBuffered).toHaveBeenLastCalledWith(25);
    torrent.files[1]!.renders[0]!(null);
    await done;
    expect(player.applyVolume).toHaveBeenCalled();
    player.element.dispatchEvent(new Event('canplay'));
    expect(player.ready).toHaveBeenCalledWith(1);
    torrent.emit('done');
    expect(player.setBuffered).toHaveBeenLastCalledWith(100);
  });

  test('a torrent ready after the user moved on is destroyed and never rendered', async () => {
    const path = swarm.createSwarmPath(player);
    const done = path.playFromSwarm('tr1', 1);
    player.gen = 2;
    const torrent = fakeTorrent('h1');
    adds[0]!.ready(torrent);
    await done;
    expect(torrent.destroy).toHaveBeenCalled();
    expect(torrent.files[0]!.renderTo).not.toHaveBeenCalled();
    expect(cache().has('tr1')).toBe(false);
  });

  test('a preload and a playback of the same track share one add; the torrent survives the playback being abandoned', async () => {
    const path = swarm.createSwarmPath(player);
    const playing = path.playFromSwarm('tr1', 1);
    const preloading = path.preloadTorrent('tr1');
    expect(adds).toHaveLength(1);
    player.gen = 2;
    const torrent = fakeTorrent('h1');
    adds[0]!.ready(torrent);
    await Promise.all([playing, preloading]);
    expect(torrent.destroy).not.toHaveBeenCalled();
    expect(cache().get('tr1')).toBe(torrent);
    expect(torrent.addWebSeed).toHaveBeenCalledTimes(1);
  });

  test('playback joins a running preload and renders from it', async () => {
    const path = swarm.createSwarmPath(player);
    const preloading = path.preloadTorrent('tr1');
    const playing = path.playFromSwarm('tr1', 1);
    expect(adds).toHaveLength(1);
    const torrent = fakeTorrent('h1');
    adds[0]!.ready(torrent);
    await preloading;
    await flush();
    expect(torrent.files[0]!.renderTo).toHaveBeenCalledTimes(1);
    torrent.files[0]!.renders[0]!(null);
    await playing;
    expect(player.current).toBe(torrent);
  });

  test('a cached torrent is reused without a new add', async () => {
    const torrent = fakeTorrent('h1');
    cache().set('tr1', torrent as unknown as Torrent);
    const path = swarm.createSwarmPath(player);
    const done = path.playFromSwarm('tr1', 1);
    expect(adds).toHaveLength(0);
    torrent.files[0]!.renders[0]!(null);
    await done;
    expect(player.current).toBe(torrent);
  });

  test('a preloaded torrent played from the cache drives the buffered amount, with one listener', async () => {
    const path = swarm.createSwarmPath(player);
    const preloading = path.preloadTorrent('tr1');
    const torrent = fakeTorrent('h1');
    torrent.length = 200;
    torrent.downloaded = 50;
    adds[0]!.ready(torrent);
    await preloading;
    const done = path.playFromSwarm('tr1', 1);
    // What the preload already fetched shows at once.
    expect(player.setBuffered).toHaveBeenLastCalledWith(25);
    torrent.downloaded = 100;
    torrent.emit('download');
    expect(player.setBuffered).toHaveBeenLastCalledWith(50);
    torrent.files[0]!.renders[0]!(null);
    await done;
    player.gen = 2;
    const again = path.playFromSwarm('tr1', 2);
    torrent.files[0]!.renders[1]!(null);
    await again;
    const downloads = torrent.on.mock.calls.filter(([event]) => event === 'download');
    expect(downloads).toHaveLength(1);
    torrent.emit('done');
    expect(player.setBuffered).toHaveBeenLastCalledWith(100);
  });

  test.each([
    ['an upper-case extension is no audio file', ['A.MP3'], 'No audio file found in torrent:'],
    ['a torrent without files', [], 'No audio file found in torrent:'],
  ])('%s', async (_n, names, line) => {
    vi.mocked(player.torrentUrlOf).mockReturnValue('http://svc.test/own.torrent');
    const path = swarm.createSwarmPath(player);
    const done = path.playFromSwarm('tr1', 1);
    expect(adds[0]!.url).toBe('http://svc.test/own.torrent');
    adds[0]!.ready(fakeTorrent('h1', names));
    await done;
    expect(player.setLoading).toHaveBeenCalledWith(false);
    expect(console.log).toHaveBeenCalledWith(line, 'tr1');
  });

  test('a render error ends the load; a render answer for an old load is ignored', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const path = swarm.createSwarmPath(player);
    const file = fakeFile('a.mp3') as unknown as TorrentFile & { renders: RenderCallback[] };
    const failing = path.renderTorrentFile(file, 1);
    file.renders[0]!(new Error('codec'));
    await expect(failing).rejects.toThrow('codec');
    const stale = path.renderTorrentFile(file, 1);
    player.gen = 2;
    file.renders[1]!(null);
    await expect(stale).resolves.toBe(false);
    expect(player.applyVolume).not.toHaveBeenCalled();
    await expect(path.renderTorrentFile(undefined, 2)).rejects.toThrow(
      'No audio file/player available',
    );
  });

  test('a torrent that fails to load ends the load, and the next attempt adds afresh', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const path = swarm.createSwarmPath(player);
    const done = path.playFromSwarm('tr1', 1);
    adds[0]!.fail(new Error('404'));
    await done;
    expect(player.setLoading).toHaveBeenCalledWith(false);
    void path.playFromSwarm('tr1', 1);
    expect(adds).toHaveLength(2);
  });

  test('without a torrent client the load ends at once', async () => {
    clientModule.torrentClient.set(null);
    await swarm.createSwarmPath(player).playFromSwarm('tr1', 1);
    expect(player.setLoading).toHaveBeenCalledWith(false);
    expect(adds).toHaveLength(0);
  });
});

describe('the library loads at the first use of the swarm', () => {
  const script = () => document.body.querySelector('script');
  // What the loaded library leaves on the page.
  function libraryArrives() {
    window.WebTorrent = function () {
      return fakeClient();
    } as never;
    script()!.dispatchEvent(new Event('load'));
  }

  beforeEach(() => {
    clientModule.torrentClient.set(null);
    env.PUBLIC_WEBTORRENT_ON = 'true';
  });

  test('a playback waits for it, then adds; a preload meanwhile shares the one script', async () => {
    const path = swarm.createSwarmPath(player);
    const playing = path.playFromSwarm('tr1', 1);
    const preloading = path.preloadTorrent('tr2');
    expect(document.body.querySelectorAll('script')).toHaveLength(1);
    expect(adds).toHaveLength(0);
    libraryArrives();
    await flush();
    expect(adds.map((a) => a.url.split('/').pop())).toEqual(['tr1.torrent', 'tr2.torrent']);
    adds[1]!.ready(fakeTorrent('h2'));
    await preloading;
    adds[0]!.ready(fakeTorrent('h1'));
    await flush();
    (player.current as unknown as FakeTorrent).files[0]!.renders[0]!(null);
    await playing;
    expect(player.current?.infoHash).toBe('h1');
  });

  test('a load the user left while the library came adds nothing and leaves the loading mark alone', async () => {
    const path = swarm.createSwarmPath(player);
    const playing = path.playFromSwarm('tr1', 1);
    player.gen = 2;
    libraryArrives();
    await playing;
    expect(adds).toHaveLength(0);
    expect(player.setLoading).not.toHaveBeenCalled();
  });

  test('a library that cannot be loaded ends the load', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const path = swarm.createSwarmPath(player);
    const playing = path.playFromSwarm('tr1', 1);
    script()!.dispatchEvent(new Event('error'));
    await playing;
    expect(player.setLoading).toHaveBeenCalledWith(false);
    expect(adds).toHaveLength(0);
  });
});

describe('preloadTorrent', () => {
  test('caches the torrent and seeds it; a cached track is not added again', async () => {
    const path = swarm.createSwarmPath(player);
    const done = path.preloadTorrent('tr1');
    const torrent = fakeTorrent('h1');
    adds[0]!.ready(torrent);
    await done;
    expect(cache().get('tr1')).toBe(torrent);
    expect(torrent.addWebSeed).toHaveBeenCalledWith('http://svc.test/signed/a.mp3');
    expect(console.log).toHaveBeenCalledWith('Preloaded torrent metadata for track: tr1');
    await path.preloadTorrent('tr1');
    expect(adds).toHaveLength(1);
  });

  test('a failing web seed is a warning only', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    player.resolveAddress = vi.fn(async () => {
      throw new Error('offline');
    });
    const path = swarm.createSwarmPath(player);
    const done = path.preloadTorrent('tr1');
    adds[0]!.ready(fakeTorrent('h1'));
    await done;
    expect(warn).toHaveBeenCalledWith('Could not add preload webseed:', expect.any(Error));
    expect(cache().has('tr1')).toBe(true);
  });
});

describe('forgetTorrents', () => {
  test('destroys every cached torrent, and an add on its way no longer joins a later one', async () => {
    const path = swarm.createSwarmPath(player);
    const done = path.preloadTorrent('tr1');
    const cached = fakeTorrent('h1');
    adds[0]!.ready(cached);
    await done;
    void path.preloadTorrent('tr2');
    path.forgetTorrents();
    expect(cached.destroy).toHaveBeenCalled();
    expect(cache().size).toBe(0);
    void path.playFromSwarm('tr2', 1);
    expect(adds.map((a) => a.url.split('/').pop())).toEqual([
      'tr1.torrent',
      'tr2.torrent',
      'tr2.torrent',
    ]);
  });
});
