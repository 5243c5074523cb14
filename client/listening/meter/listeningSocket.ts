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
import { takeSettled } from './settledListening';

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

/**
 * The heartbeat for this moment, or null when no track is current. `since` is the time the last
 * heartbeat of this track reported: a track paused within the period was still playing for part of
 * it, and the service charges nothing for a beat that says "paused".
 */
export function heartbeatMessage(now = Date.now(), since?: number): Heartbeat | null {
  const trackId = get(currentTrackId);
  if (!trackId) return null;
  const time = get(listeningTime);
  const grew = since !== undefined && time > since;
  return {
    track_id: trackId,
    listening_time: time,
    timestamp: Math.floor(now / 1000),
    status: get(isPlaying) || grew ? 'playing' : 'paused',
  };
}

export interface ListeningSocketOptions extends Pick<
  ReconnectingSocketOptions<ListeningSocketLike>,
  'url' | 'onAuthRejected'
> {
  periodMs?: number;
  create?: (url: string) => ListeningSocketLike;
  message?: (since?: number) => Heartbeat | null;
}

/**
 * The send-only listening report: one socket per visit of the section, reconnected as the update
 * socket is until the visit ends, and a heartbeat each period while a track is current.
 */
export function createListeningSocket(options: ListeningSocketOptions) {
  const message = options.message ?? ((since?: number) => heartbeatMessage(Date.now(), since));
  const period = options.periodMs ?? HEARTBEAT_PERIOD_MS;
  const connection = createReconnectingSocket<ListeningSocketLike>({
    url: options.url,
    onAuthRejected: options.onAuthRejected,
    create: options.create ?? ((url: string) => new WebSocket(url)),
  });
  let heartbeat: ReturnType<typeof setInterval> | undefined;

  /** The track and time the last heartbeat reported. */
  let last: { trackId: string; time: number } | null = null;

  function send(socket: ListeningSocketLike, beat: Heartbeat): void {
    try {
      socket.send(JSON.stringify(beat));
      last = { trackId: beat.track_id, time: beat.listening_time };
    } catch (failure) {
      console.error('WebSocket error:', failure);
    }
  }

  function tick(): void {
    const socket = connection.current();
    // A beat that falls while the socket is down is lost, never queued.
    if (!socket || socket.readyState !== OPEN) {
      takeSettled();
      return;
    }
    // Tracks left since the last beat first, with what was heard of them up to the end.
    const timestamp = Math.floor(Date.now() / 1000);
    for (const { trackId, seconds } of takeSettled()) {
      send(socket, { track_id: trackId, listening_time: seconds, timestamp, status: 'playing' });
    }
    const current = get(currentTrackId);
    const beat = message(last && last.trackId === current ? last.time : undefined);
    if (beat) send(socket, beat);
  }

  return {
    start(): void {
      if (heartbeat !== undefined) return;
      connection.start();
      heartbeat = setInterval(tick, period);
    },
    stop(): void {
      // What was heard since the last beat is reported before the socket goes.
      if (heartbeat !== undefined) tick();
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
