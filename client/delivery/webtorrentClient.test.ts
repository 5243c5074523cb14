import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import type { ThrottleGroup } from 'speed-limiter';

const env: Record<string, string> = {};
vi.mock('$env/dynamic/public', () => ({ env }));

type Module = typeof import('./webtorrentClient');
let mod: Module;

class FakeWebTorrent {
  static made: unknown[] = [];
  constructor(readonly options: unknown) {
    FakeWebTorrent.made.push(options);
  }
  on() {}
}

beforeEach(async () => {
  vi.resetModules();
  // jsdom has no WebRTC; the engines the swarm runs in do.
  vi.stubGlobal('RTCPeerConnection', class {});
  document.body.innerHTML = '';
  delete window.WebTorrent;
  FakeWebTorrent.made = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  mod = await import('./webtorrentClient');
});
afterEach(() => {
  for (const key of Object.keys(env)) delete env[key];
  vi.unstubAllGlobals();
});

const script = () => document.body.querySelector('script');

describe('initWebTorrent', () => {
  test.each(['false', 'TRUE', ''])('with the swarm flag %j nothing loads', (value) => {
    env.PUBLIC_WEBTORRENT_ON = value;
    mod.initWebTorrent();
    expect(script()).toBeNull();
    expect(get(mod.torrentClient)).toBeNull();
  });

  test('an engine without WebRTC uses no swarm, even with the flag on', () => {
    vi.stubGlobal('RTCPeerConnection', undefined);
    env.PUBLIC_WEBTORRENT_ON = 'true';
    expect(mod.isWebTorrentOn()).toBe(false);
    mod.initWebTorrent();
    expect(script()).toBeNull();
  });

  test('loads the vendored script once and creates the client without DHT or LSD', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    mod.initWebTorrent();
    mod.initWebTorrent();
    expect(document.body.querySelectorAll('script')).toHaveLength(1);
    expect(script()?.getAttribute('src')).toBe('/vendor/webtorrent.min.js');
    expect(script()?.async).toBe(true);
    expect(get(mod.torrentClient)).toBeNull();
    window.WebTorrent = FakeWebTorrent as never;
    script()?.dispatchEvent(new Event('load'));
    expect(FakeWebTorrent.made).toEqual([{ dht: false, lsd: false }]);
    expect(get(mod.torrentClient)).toBeInstanceOf(FakeWebTorrent);
    expect(console.log).toHaveBeenCalledWith('✅ WebTorrent Loaded');
  });

  test('a script that fails to load leaves the client empty', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    mod.initWebTorrent();
    script()?.dispatchEvent(new Event('error'));
    expect(get(mod.torrentClient)).toBeNull();
    expect(console.error).toHaveBeenCalledWith('❌ Failed to load WebTorrent script');
  });

  test('importing the module loads nothing', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    expect(script()).toBeNull();
  });

  test('a constructor already present is used without a script', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    window.WebTorrent = FakeWebTorrent as never;
    mod.initWebTorrent();
    expect(script()).toBeNull();
    expect(get(mod.torrentClient)).toBeInstanceOf(FakeWebTorrent);
    expect(console.log).toHaveBeenCalledWith('✅ WebTorrent already loaded');
  });
});

describe('loadWebTorrent', () => {
  test('callers waiting together share one script and all get the client', async () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    const first = mod.loadWebTorrent();
    const second = mod.loadWebTorrent();
    mod.initWebTorrent();
    expect(document.body.querySelectorAll('script')).toHaveLength(1);
    window.WebTorrent = FakeWebTorrent as never;
    script()?.dispatchEvent(new Event('load'));
    const [a, b] = await Promise.all([first, second]);
    expect(a).toBeInstanceOf(FakeWebTorrent);
    expect(b).toBe(a);
    await expect(mod.loadWebTorrent()).resolves.toBe(a);
    expect(FakeWebTorrent.made).toHaveLength(1);
  });

  test.each([
    ['the script fails', (el: HTMLScriptElement) => el.dispatchEvent(new Event('error'))],
    [
      'the script defines no constructor',
      (el: HTMLScriptElement) => el.dispatchEvent(new Event('load')),
    ],
  ])('when %s the callers get null and the next use tries again', async (_name, settle) => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    const failing = mod.loadWebTorrent();
    settle(script()!);
    await expect(failing).resolves.toBeNull();
    expect(script()).toBeNull();
    const retry = mod.loadWebTorrent();
    expect(document.body.querySelectorAll('script')).toHaveLength(1);
    window.WebTorrent = FakeWebTorrent as never;
    script()?.dispatchEvent(new Event('load'));
    await expect(retry).resolves.toBeInstanceOf(FakeWebTorrent);
  });

  test('with the swarm off it resolves null without a script', async () => {
    env.PUBLIC_WEBTORRENT_ON = 'false';
    await expect(mod.loadWebTorrent()).resolves.toBeNull();
    expect(script()).toBeNull();
  });
});

describe('warmWebTorrent', () => {
  afterEach(() => {
    vi.useRealTimers();
    delete (globalThis as { requestIdleCallback?: unknown }).requestIdleCallback;
    delete (globalThis as { cancelIdleCallback?: unknown }).cancelIdleCallback;
  });

  test('waits for an idle moment before loading', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    // After the fake clock is installed, which brings idle callbacks of its own.
    vi.useFakeTimers();
    const idle: (() => void)[] = [];
    (globalThis as { requestIdleCallback?: unknown }).requestIdleCallback = (work: () => void) =>
      idle.push(work);
    (globalThis as { cancelIdleCallback?: unknown }).cancelIdleCallback = () => {};
    mod.warmWebTorrent();
    vi.advanceTimersByTime(0);
    expect(script()).toBeNull();
    expect(idle).toHaveLength(1);
    idle.forEach((work) => work());
    expect(script()?.getAttribute('src')).toBe('/vendor/webtorrent.min.js');
  });

  test('without idle callbacks it loads after a pause; with the swarm off never', () => {
    vi.useFakeTimers();
    env.PUBLIC_WEBTORRENT_ON = 'false';
    mod.warmWebTorrent();
    vi.advanceTimersByTime(10_000);
    expect(script()).toBeNull();
    env.PUBLIC_WEBTORRENT_ON = 'true';
    mod.warmWebTorrent();
    expect(script()).toBeNull();
    vi.advanceTimersByTime(1000);
    expect(script()).not.toBeNull();
  });
});

describe('destroyTorrent', () => {
  // One connection wired as the library wires it, with the library's own throttle groups and
  // streams: connection → throttle → counter → protocol, and back.
  async function connection(groups: { down: ThrottleGroup; up: ThrottleGroup }) {
    const { Duplex, Transform } = await import('readable-stream');
    const peer = { destroyed: false };
    const counter = () =>
      new Transform({
        transform(chunk: Buffer, _encoding: string, callback: (e: null, c: Buffer) => void) {
          // As the library's counter does.
          if (peer.destroyed) return;
          callback(null, chunk);
        },
      });
    // Both ends are duplex: what one is given is not what it reads out.
    const end = () =>
      new Duplex({
        read() {},
        write(_chunk: Buffer, _encoding: string, callback: () => void) {
          callback();
        },
      });
    const conn = end();
    const wire = end();
    conn.pipe(groups.down.throttle()).pipe(counter()).pipe(wire);
    wire.pipe(groups.up.throttle()).pipe(counter()).pipe(conn);
    return { peer, conn, wire };
  }

  test('a destroyed torrent leaves none of its closed connections with the client', async () => {
    const { ThrottleGroup } = await import('speed-limiter');
    // As the client makes them with no rate limits.
    const unlimited = () => new ThrottleGroup({ rate: 0, enabled: false });
    const groups = { down: unlimited(), up: unlimited() };
    mod.torrentClient.set({ add: vi.fn(), throttleGroups: groups } as never);
    const closing = await connection(groups);
    await connection(groups);
    const torrent = {
      destroy: vi.fn(() => {
        const { peer, conn, wire } = closing;
        peer.destroyed = true;
        conn.destroy();
        wire.destroy();
      }),
    };

    mod.destroyTorrent(torrent as never);
    await new Promise((resolve) => setTimeout(resolve, 10));

    expect(torrent.destroy).toHaveBeenCalledTimes(1);
    // The other torrent's connection still has its pair.
    expect(groups.down.throttles).toHaveLength(1);
    expect(groups.up.throttles).toHaveLength(1);
  });
});
