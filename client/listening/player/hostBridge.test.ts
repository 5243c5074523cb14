import { afterEach, describe, expect, test, vi } from 'vitest';
import { createMediaBridge, type MediaKeyEvent } from './hostBridge';

const EVENTS: MediaKeyEvent[] = [
  'smtc-play',
  'smtc-pause',
  'smtc-toggle',
  'smtc-next',
  'smtc-prev',
  'smtc-stop',
];

function handlers() {
  return Object.fromEntries(EVENTS.map((e) => [e, vi.fn()])) as Record<
    MediaKeyEvent,
    ReturnType<typeof vi.fn>
  >;
}

afterEach(() => {
  delete window.__BRENNAVOX__;
});

describe('media bridge', () => {
  test('outside the host nothing is sent, registered or logged', () => {
    const warn = vi.spyOn(console, 'warn');
    const bridge = createMediaBridge(handlers());
    bridge.updateMetadata({ title: 't', artist: 'a', coverUrl: null, isPlaying: false });
    bridge.setPlaybackState(true);
    bridge.setCapabilities({ canPlay: true, canPause: true, canGoNext: true, canGoPrevious: true });
    bridge.destroy();
    expect(bridge.active).toBe(false);
    expect(warn).not.toHaveBeenCalled();
  });

  test('inside the host: six events in order, both commands, removal on destroy', async () => {
    const listeners = new Map<string, () => void>();
    const unlistens: string[] = [];
    const invoke = vi.fn(async () => null);
    window.__BRENNAVOX__ = {
      invoke,
      listen: (event, cb) => {
        listeners.set(event, cb as () => void);
        return () => unlistens.push(event);
      },
    };
    const h = handlers();
    const bridge = createMediaBridge(h);
    expect([...listeners.keys()]).toEqual(EVENTS);
    listeners.get('smtc-next')!();
    expect(h['smtc-next']).toHaveBeenCalledTimes(1);
    const metadata = {
      trackId: 'al01-t3',
      title: 'T',
      artist: 'A, B',
      artists: ['A', 'B'],
      coverUrl: 'http://c',
      isPlaying: false,
    };
    bridge.updateMetadata(metadata);
    bridge.setPlaybackState(true);
    expect(invoke.mock.calls).toEqual([
      ['update_media_metadata', metadata],
      ['set_playback_state', { isPlaying: true }],
    ]);
    bridge.destroy();
    expect(unlistens).toEqual(EVENTS);
  });

  test('failing commands are warnings only; a promised remover is honoured', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const removed = vi.fn();
    window.__BRENNAVOX__ = {
      invoke: vi.fn(async () => {
        throw new Error('no window');
      }),
      listen: async () => removed,
    };
    const bridge = createMediaBridge(handlers());
    bridge.setPlaybackState(false);
    bridge.updateMetadata({ title: '', artist: '', coverUrl: null, isPlaying: false });
    await Promise.resolve();
    await Promise.resolve();
    expect(warn).toHaveBeenCalledWith('Failed to set playback state:', expect.any(Error));
    expect(warn).toHaveBeenCalledWith('Failed to update media metadata:', expect.any(Error));
    bridge.destroy();
    expect(removed).toHaveBeenCalledTimes(6);
  });

  describe('what the player can do', () => {
    const ALL = { canPlay: true, canPause: true, canGoNext: true, canGoPrevious: true };
    const AT_THE_END = { canPlay: false, canPause: true, canGoNext: false, canGoPrevious: true };

    function inHost(invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>) {
      window.__BRENNAVOX__ = { invoke, listen: () => () => {} };
      return createMediaBridge(handlers());
    }

    test('is sent when it changes, and only then', () => {
      const invoke = vi.fn(async () => null);
      const bridge = inHost(invoke);
      bridge.setCapabilities(ALL);
      bridge.setCapabilities({ ...ALL });
      bridge.setCapabilities(AT_THE_END);
      bridge.setCapabilities(AT_THE_END);
      bridge.setCapabilities(ALL);
      expect(invoke.mock.calls).toEqual([
        ['set_media_capabilities', ALL],
        ['set_media_capabilities', AT_THE_END],
        ['set_media_capabilities', ALL],
      ]);
    });

    test('only the four values go to the host', () => {
      const invoke = vi.fn(async () => null);
      inHost(invoke).setCapabilities({ ...ALL, extra: 1 } as typeof ALL);
      expect(invoke).toHaveBeenCalledWith('set_media_capabilities', ALL);
    });

    test.each([
      [
        'rejects',
        async () => {
          throw new Error('no window');
        },
      ],
      [
        'throws',
        () => {
          throw new Error('no bridge');
        },
      ],
    ])('a host that %s is warned about and told again next time', async (_, failing) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      const invoke = vi.fn(failing as () => Promise<unknown>);
      const bridge = inHost(invoke);
      bridge.setCapabilities(ALL);
      await Promise.resolve();
      expect(warn).toHaveBeenCalledWith('Failed to set media capabilities:', expect.any(Error));
      bridge.setCapabilities(ALL);
      expect(invoke).toHaveBeenCalledTimes(2);
    });
  });
});
