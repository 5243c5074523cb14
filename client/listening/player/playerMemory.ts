import type { RepeatMode } from './queueRules';
import type { PlayQueue, QueueType } from '../stores/enjoyerStore';
import type { ArtistSummary, PreparedTrack, Track } from '../api/types';

/**
 * What the player remembers between starts, per user: volume and mute, shuffle and repeat, the
 * queue, the current track and how far into it the user was. Signed audio addresses are never
 * written: they expire, and they belong to the session that asked for them.
 */
export interface RememberedPlayer {
  volume: number;
  muted: boolean;
  shuffle: boolean;
  repeat: RepeatMode;
  queue: PlayQueue | null;
  currentTrackId: string;
  /** Seconds into the current track. */
  position: number;
}

export const PLAYER_STATE_KEY = 'bvx_player_state';
const VERSION = 1;

export function playerStateKey(userId: string | number): string {
  return `${PLAYER_STATE_KEY}:${userId}`;
}

const QUEUE_TYPES: readonly QueueType[] = [
  'album',
  'artist',
  'collection',
  'playlist',
  'liked',
  'liked_explorer',
  'search',
];
const REPEAT_MODES: readonly RepeatMode[] = ['off', 'one', 'all'];

// The catalogue fields of a track; everything else a record picks up while playing (signed
// addresses, magnets with their web seeds, torrent files) stays in memory.
const TRACK_FIELDS = [
  'id',
  'title',
  'elo',
  'tags',
  'duration',
  'release_date',
  'album_id',
  'album_title',
  'album_pic_url',
  'isLiked',
  'is_voted_for',
  'created_at',
  'liked_at',
  'torrentUrl',
  'torrent_url',
] as const satisfies readonly (keyof Track)[];

function artistOf(value: unknown): ArtistSummary | null {
  if (!value || typeof value !== 'object') return null;
  const { id, name, pic_url } = value as Record<string, unknown>;
  if (typeof id !== 'string' && typeof id !== 'number') return null;
  return {
    id: String(id),
    name: typeof name === 'string' ? name : '',
    pic_url: typeof pic_url === 'string' ? pic_url : null,
  };
}

/** The part of a track that may be written down; null when it is not a track at all. */
export function rememberableTrack(value: unknown): Track | null {
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== 'string' && typeof record.id !== 'number') return null;
  const kept: Record<string, unknown> = {};
  for (const field of TRACK_FIELDS) if (record[field] !== undefined) kept[field] = record[field];
  kept.id = String(record.id);
  kept.artists = Array.isArray(record.artists)
    ? record.artists.map(artistOf).filter((a): a is ArtistSummary => a !== null)
    : [];
  return kept as unknown as Track;
}

function queueOf(value: unknown): PlayQueue | null {
  if (!value || typeof value !== 'object') return null;
  const { type, tracks, currentTrackIndex, id } = value as Record<string, unknown>;
  if (!QUEUE_TYPES.includes(type as QueueType) || !Array.isArray(tracks)) return null;
  const kept = tracks.map(rememberableTrack).filter((t): t is Track => t !== null);
  const queue: PlayQueue = {
    type: type as QueueType,
    tracks: kept as PreparedTrack[],
    currentTrackIndex:
      typeof currentTrackIndex === 'number' && Number.isInteger(currentTrackIndex)
        ? currentTrackIndex
        : 0,
  };
  if (typeof id === 'string' || id === null) queue.id = id;
  else if (typeof id === 'number') queue.id = String(id);
  return queue;
}

/** The text written for a state: only what may outlive the session. */
export function serializePlayer(state: RememberedPlayer): string {
  return JSON.stringify({
    v: VERSION,
    volume: state.volume,
    muted: state.muted,
    shuffle: state.shuffle,
    repeat: state.repeat,
    queue: queueOf(state.queue),
    currentTrackId: state.currentTrackId,
    position: state.position,
  });
}

/**
 * Reads a written state back. Text that is not a state of this version gives null; a field that is
 * out of range falls back to the player's default, and a current track that is not in the queue
 * drops both (the player cannot show a track it cannot find).
 */
export function parsePlayer(text: string | null): RememberedPlayer | null {
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || (raw as { v?: unknown }).v !== VERSION) return null;
  const data = raw as Record<string, unknown>;
  const volume =
    typeof data.volume === 'number' && Number.isFinite(data.volume)
      ? Math.round(Math.min(100, Math.max(0, data.volume)))
      : 50;
  let queue = queueOf(data.queue);
  let current = typeof data.currentTrackId === 'string' ? data.currentTrackId : '';
  if (!queue || !queue.tracks.some((t) => t.id === current)) {
    queue = null;
    current = '';
  } else {
    // As a list prepares them: shown, not playing, no local addresses yet.
    queue.tracks = queue.tracks.map((t) => ({
      ...t,
      is_playing: false,
      is_displayed: true,
      url: null,
      magnet: null,
      torrentFile: null,
    }));
  }
  const position =
    typeof data.position === 'number' && Number.isFinite(data.position) && data.position > 0
      ? data.position
      : 0;
  return {
    volume,
    muted: data.muted === true,
    shuffle: data.shuffle === true,
    repeat: REPEAT_MODES.includes(data.repeat as RepeatMode) ? (data.repeat as RepeatMode) : 'off',
    queue,
    currentTrackId: current,
    position: current ? position : 0,
  };
}

/** Local storage when the engine lets the page use it. */
export function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function savePlayer(
  storage: Storage | null,
  userId: string | number,
  state: RememberedPlayer,
): void {
  try {
    storage?.setItem(playerStateKey(userId), serializePlayer(state));
  } catch (failure) {
    // A full or refused storage costs the memory, never playback.
    console.warn('Could not remember the player:', failure);
  }
}

export function loadPlayer(
  storage: Storage | null,
  userId: string | number,
): RememberedPlayer | null {
  try {
    return parsePlayer(storage?.getItem(playerStateKey(userId)) ?? null);
  } catch {
    return null;
  }
}
