/** What the desktop host injects into the page; its presence is how the client knows it runs there. */
export interface HostScriptBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (payload?: unknown) => void): unknown;
  unlisten?(event: string, callback: (payload?: unknown) => void): void;
}

declare global {
  interface Window {
    __BRENNAVOX__?: HostScriptBridge;
  }
}

export type MediaKeyEvent =
  'smtc-play' | 'smtc-pause' | 'smtc-toggle' | 'smtc-next' | 'smtc-prev' | 'smtc-stop';

export interface MediaMetadata {
  /** The catalogue's id of the track: the system's controls name the track by it. */
  trackId?: string;
  title: string;
  /** The artists' names joined for display. */
  artist: string;
  /** The artists one by one; the system's controls list them so when given. */
  artists?: string[];
  coverUrl: string | null;
  isPlaying: boolean;
  /** Known once the element has read the file; the system's controls can seek only then. */
  durationMs?: number;
}

/** Requests of the system's controls that carry a value. */
export interface MediaRequests {
  'smtc-seek': (positionMs: number) => void;
  /** 0 to 1. */
  'smtc-volume': (volume: number) => void;
}

export type MediaHandlers = Record<MediaKeyEvent, () => void> & Partial<MediaRequests>;

/** What the player can do now; the system's controls offer only that (nothing until told). */
export interface MediaCapabilities {
  canPlay: boolean;
  canPause: boolean;
  canGoNext: boolean;
  canGoPrevious: boolean;
}

export interface MediaBridge {
  readonly active: boolean;
  updateMetadata(metadata: MediaMetadata): void;
  setPlaybackState(isPlaying: boolean): void;
  /** Where playback stands; the host runs the position on from here while playing. */
  setPosition(positionMs: number, isPlaying: boolean): void;
  setVolume(volume: number): void;
  /** Sent only when it differs from what the host was last told. */
  setCapabilities(capabilities: MediaCapabilities): void;
  destroy(): void;
}

function hostBridge(): HostScriptBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__BRENNAVOX__;
  return bridge && typeof bridge.invoke === 'function' && typeof bridge.listen === 'function'
    ? bridge
    : null;
}

const OFF: MediaBridge = {
  active: false,
  updateMetadata() {},
  setPlaybackState() {},
  setPosition() {},
  setVolume() {},
  setCapabilities() {},
  destroy() {},
};

/** What a request event carries: the number under its key, within its range. */
const REQUEST_VALUES: Record<keyof MediaRequests, [key: string, min: number, max: number]> = {
  'smtc-seek': ['positionMs', 0, Number.MAX_SAFE_INTEGER],
  'smtc-volume': ['volume', 0, 1],
};

/** The handler's argument from a host event ({ event, payload }); a malformed one reaches nobody. */
function withValue(event: string, handler: (value?: number) => void): (message?: unknown) => void {
  const shape = REQUEST_VALUES[event as keyof MediaRequests];
  if (!shape) return () => handler();
  const [key, min, max] = shape;
  return (message) => {
    const value = (message as { payload?: Record<string, unknown> } | undefined)?.payload?.[key];
    if (typeof value === 'number' && value >= min && value <= max) handler(value);
  };
}

/**
 * The media keys and the system's media overlay. Outside the desktop host the bridge is off: no
 * command is sent, no handler registered, nothing logged. Bridge failures never stop playback.
 */
export function createMediaBridge(handlers: MediaHandlers): MediaBridge {
  const bridge = hostBridge();
  if (!bridge) return OFF;
  const removers: (() => void)[] = [];
  let destroyed = false;

  for (const [event, handler] of Object.entries(handlers) as [string, (value?: number) => void][]) {
    const callback = withValue(event, handler);
    let result: unknown;
    try {
      result = bridge.listen(event, callback);
    } catch (failure) {
      console.warn('Failed to listen to media key event:', failure);
      continue;
    }
    const fallback = () => bridge.unlisten?.(event, callback);
    // A host may hand back the remover now or later.
    if (result instanceof Promise) {
      let remove: (() => void) | undefined;
      removers.push(() => (remove ? remove() : fallback()));
      result.then(
        (value: unknown) => {
          remove = typeof value === 'function' ? (value as () => void) : fallback;
          if (destroyed) remove();
        },
        () => {},
      );
    } else {
      removers.push(typeof result === 'function' ? (result as () => void) : fallback);
    }
  }

  function send(
    command: string,
    args: Record<string, unknown>,
    warning: string,
    failed?: () => void,
  ): void {
    const fail = (failure: unknown) => {
      console.warn(warning, failure);
      failed?.();
    };
    try {
      bridge!.invoke(command, args).catch(fail);
    } catch (failure) {
      fail(failure);
    }
  }

  // What the host was last told it can do; forgotten when telling failed, so the next report
  // tells it again.
  let toldCapabilities: string | null = null;

  return {
    active: true,
    updateMetadata(metadata) {
      send('update_media_metadata', { ...metadata }, 'Failed to update media metadata:');
    },
    setPlaybackState(isPlaying) {
      send('set_playback_state', { isPlaying }, 'Failed to set playback state:');
    },
    setPosition(positionMs, isPlaying) {
      send(
        'set_playback_position',
        { positionMs: Math.round(positionMs), isPlaying },
        'Failed to set playback position:',
      );
    },
    setVolume(volume) {
      send('set_volume', { volume }, 'Failed to set volume:');
    },
    setCapabilities({ canPlay, canPause, canGoNext, canGoPrevious }) {
      const args = { canPlay, canPause, canGoNext, canGoPrevious };
      const key = JSON.stringify(args);
      if (key === toldCapabilities) return;
      toldCapabilities = key;
      send('set_media_capabilities', args, 'Failed to set media capabilities:', () => {
        if (toldCapabilities === key) toldCapabilities = null;
      });
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      for (const remove of removers.splice(0)) {
        try {
          remove();
        } catch {
          // the host may already be gone
        }
      }
    },
  };
}
