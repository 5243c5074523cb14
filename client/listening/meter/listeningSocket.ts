import { get } from 'svelte/store';
import { configText } from '$core/config/config';
import { userStore } from '$core/session/userStore';
import {
  currentTrackId,
  HEARTBEAT_PERIOD_MS,
  isPlaying,
  listeningTime,
} from '../stores/enjoyerStore';
import { takeSettled } from './settledListening';

export const RETRY_DELAY_MS = 2000;
export const MAX_RETRIES = 5;
const OPEN = 1;

export interface ListeningSocketLike {
  readyState: number;
  onopen: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  send(text: string): void;
  close(): void;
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

export interface ListeningSocketOptions {
  url: () => string;
  periodMs?: number;
  create?: (url: string) => ListeningSocketLike;
  message?: (since?: number) => Heartbeat | null;
}

/**
 * The send-only listening report: one socket per visit of the section, reopened 2 s after a close
 * at most five times in a row, and a heartbeat each period while a track is current.
 */
export function createListeningSocket(options: ListeningSocketOptions) {
  const create = options.create ?? ((url: string) => new WebSocket(url) as ListeningSocketLike);
  const message = options.message ?? ((since?: number) => heartbeatMessage(Date.now(), since));
  const period = options.periodMs ?? HEARTBEAT_PERIOD_MS;
  let socket: ListeningSocketLike | undefined;
  let retries = 0;
  let stopped = true;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let heartbeat: ReturnType<typeof setInterval> | undefined;

  function open(): void {
    const ws = create(options.url());
    socket = ws;
    ws.onopen = () => {
      retries = 0;
    };
    ws.onerror = (event) => {
      console.error('WebSocket error:', event);
      ws.close();
    };
    ws.onclose = () => {
      // The close of leaving the section, or of a replaced socket, starts nothing.
      if (stopped || socket !== ws) return;
      if (retries < MAX_RETRIES) {
        retries += 1;
        console.log(`Retrying connection in ${RETRY_DELAY_MS / 1000} seconds...`);
        retryTimer = setTimeout(open, RETRY_DELAY_MS);
      }
    };
  }

  /** The track and time the last heartbeat reported. */
  let last: { trackId: string; time: number } | null = null;

  function send(beat: Heartbeat): void {
    try {
      socket!.send(JSON.stringify(beat));
      last = { trackId: beat.track_id, time: beat.listening_time };
    } catch (failure) {
      console.error('WebSocket error:', failure);
    }
  }

  function tick(): void {
    // A beat that falls while the socket is down is lost, never queued.
    if (!socket || socket.readyState !== OPEN) {
      takeSettled();
      return;
    }
    // Tracks left since the last beat first, with what was heard of them up to the end.
    const timestamp = Math.floor(Date.now() / 1000);
    for (const { trackId, seconds } of takeSettled()) {
      send({ track_id: trackId, listening_time: seconds, timestamp, status: 'playing' });
    }
    const current = get(currentTrackId);
    const beat = message(last && last.trackId === current ? last.time : undefined);
    if (beat) send(beat);
  }

  return {
    start(): void {
      if (!stopped) return;
      stopped = false;
      retries = 0;
      open();
      heartbeat = setInterval(tick, period);
    },
    stop(): void {
      // What was heard since the last beat is reported before the socket goes.
      if (!stopped) tick();
      stopped = true;
      clearTimeout(retryTimer);
      clearInterval(heartbeat);
      heartbeat = undefined;
      const ws = socket;
      socket = undefined;
      ws?.close();
    },
  };
}

/**
 * Starts the listening report for a visit of the section: only for a signed-in user and not in the
 * mock mode. Returns what ends it (also when nothing was started).
 */
export function startListeningReport(create?: (url: string) => ListeningSocketLike): () => void {
  const jwt = get(userStore).jwt;
  if (!jwt || configText('PUBLIC_DEV_MOCK') === 'true') return () => {};
  const socket = createListeningSocket({
    url: () =>
      `${configText('PUBLIC_SERVER_WEBSOCKET') ?? ''}/listening?token=${encodeURIComponent(
        get(userStore).jwt ?? jwt,
      )}`,
    create,
  });
  socket.start();
  return () => socket.stop();
}
