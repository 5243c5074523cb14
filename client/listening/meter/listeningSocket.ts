import { get } from 'svelte/store';
import { configText } from '$core/config/config';
import {
  createReconnectingSocket,
  type ReconnectingSocketOptions,
  type SocketLike,
} from '$core/api/reconnectingSocket';
import { sessionSocketAuth } from '$core/session/sessionSocket';
import { userStore } from '$core/session/userStore';
import {
  currentTrackId,
  HEARTBEAT_PERIOD_MS,
  isPlaying,
  listeningTime,
} from '../stores/enjoyerStore';

const OPEN = 1;

export interface ListeningSocketLike extends SocketLike {
  readyState: number;
  send(text: string): void;
}

export interface Heartbeat {
  track_id: string;
  listening_time: number;
  timestamp: number;
  /** Lets the service charge only for time that was actually playing. */
  status: 'playing' | 'paused';
}

/** The heartbeat for this moment, or null when no track is current. */
export function heartbeatMessage(now = Date.now()): Heartbeat | null {
  const trackId = get(currentTrackId);
  if (!trackId) return null;
  return {
    track_id: trackId,
    listening_time: get(listeningTime),
    timestamp: Math.floor(now / 1000),
    status: get(isPlaying) ? 'playing' : 'paused',
  };
}

export interface ListeningSocketOptions extends Pick<
  ReconnectingSocketOptions<ListeningSocketLike>,
  'url' | 'onAuthRejected'
> {
  periodMs?: number;
  create?: (url: string) => ListeningSocketLike;
  message?: () => Heartbeat | null;
}

/**
 * The send-only listening report: one socket per visit of the section, reconnected as the update
 * socket is until the visit ends, and a heartbeat each period while a track is current.
 */
export function createListeningSocket(options: ListeningSocketOptions) {
  const message = options.message ?? (() => heartbeatMessage());
  const period = options.periodMs ?? HEARTBEAT_PERIOD_MS;
  const connection = createReconnectingSocket<ListeningSocketLike>({
    url: options.url,
    onAuthRejected: options.onAuthRejected,
    create: options.create ?? ((url: string) => new WebSocket(url)),
  });
  let heartbeat: ReturnType<typeof setInterval> | undefined;

  function tick(): void {
    const beat = message();
    const socket = connection.current();
    // A beat that falls while the socket is down is lost, never queued.
    if (!beat || !socket || socket.readyState !== OPEN) return;
    try {
      socket.send(JSON.stringify(beat));
    } catch (failure) {
      console.error('WebSocket error:', failure);
    }
  }

  return {
    start(): void {
      if (heartbeat !== undefined) return;
      connection.start();
      heartbeat = setInterval(tick, period);
    },
    stop(): void {
      clearInterval(heartbeat);
      heartbeat = undefined;
      connection.stop();
    },
  };
}

/**
 * Starts the listening report for a visit of the section: only for a signed-in user and not in the
 * mock mode. Returns what ends it (also when nothing was started).
 */
export function startListeningReport(create?: (url: string) => ListeningSocketLike): () => void {
  if (!get(userStore).jwt || configText('PUBLIC_DEV_MOCK') === 'true') return () => {};
  const socket = createListeningSocket({ ...sessionSocketAuth('/listening'), create });
  socket.start();
  return () => socket.stop();
}
