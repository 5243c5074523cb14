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
  title: string;
  artist: string;
  coverUrl: string | null;
  isPlaying: boolean;
}

export interface MediaBridge {
  readonly active: boolean;
  updateMetadata(metadata: MediaMetadata): void;
  setPlaybackState(isPlaying: boolean): void;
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
  destroy() {},
};

/**
 * The media keys and the system's media overlay. Outside the desktop host the bridge is off: no
 * command is sent, no handler registered, nothing logged. Bridge failures never stop playback.
 */
export function createMediaBridge(handlers: Record<MediaKeyEvent, () => void>): MediaBridge {
  const bridge = hostBridge();
  if (!bridge) return OFF;
  const removers: (() => void)[] = [];
  let destroyed = false;

  for (const [event, handler] of Object.entries(handlers) as [MediaKeyEvent, () => void][]) {
    const callback = () => handler();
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

  function send(command: string, args: Record<string, unknown>, warning: string): void {
    try {
      bridge!.invoke(command, args).catch((failure: unknown) => console.warn(warning, failure));
    } catch (failure) {
      console.warn(warning, failure);
    }
  }

  return {
    active: true,
    updateMetadata(metadata) {
      send('update_media_metadata', { ...metadata }, 'Failed to update media metadata:');
    },
    setPlaybackState(isPlaying) {
      send('set_playback_state', { isPlaying }, 'Failed to set playback state:');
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
