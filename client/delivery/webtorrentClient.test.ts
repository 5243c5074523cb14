import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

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
  document.body.innerHTML = '';
  delete window.WebTorrent;
  FakeWebTorrent.made = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  mod = await import('./webtorrentClient');
});
afterEach(() => {
  for (const key of Object.keys(env)) delete env[key];
});

const script = () => document.body.querySelector('script');

describe('initWebTorrent', () => {
  test.each(['false', 'TRUE', ''])('with the swarm flag %j nothing loads', (value) => {
    env.PUBLIC_WEBTORRENT_ON = value;
    mod.initWebTorrent();
    expect(script()).toBeNull();
    expect(get(mod.torrentClient)).toBeNull();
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

  test('a constructor already present is used without a script', () => {
    env.PUBLIC_WEBTORRENT_ON = 'true';
    window.WebTorrent = FakeWebTorrent as never;
    mod.initWebTorrent();
    expect(script()).toBeNull();
    expect(get(mod.torrentClient)).toBeInstanceOf(FakeWebTorrent);
    expect(console.log).toHaveBeenCalledWith('✅ WebTorrent already loaded');
  });
});
