import { writable } from 'svelte/store';
import { configNumber } from '$core/config/config';
import type { PreparedTrack } from '../api/types';
import { forgetHomeResults } from '../home/homeState';
import { forgetLibrary } from '../playlists/libraryState';
import { forgetVisit, renewQueueRecords } from '../player/playerState';

// The player's state lives with the player (subscribe-only here); screens start and steer playback
// through its commands.
export {
  audioElement,
  clearUpcoming,
  cueQueue,
  currentTrackId,
  isLoading,
  isPlaying,
  jumpInQueue,
  listeningTime,
  moveInQueue,
  pausePlayer,
  playCurrent,
  playerHandle,
  playerMuted,
  playerVolume,
  playQueue,
  removeFromQueue,
  startQueue,
  type PlayerHandle,
  type PlayQueue,
  type QueueType,
} from '../player/playerState';

const configuredPeriod = configNumber('PUBLIC_APP_HEARTBEAT_PERIOD_MS');
/** Listening timer and heartbeat period in milliseconds. */
export const HEARTBEAT_PERIOD_MS =
  Number.isFinite(configuredPeriod) && configuredPeriod > 0 ? configuredPeriod : 1000;

/** The tracks of the screen on display (the rows of its track list); each screen sets its own. */
export const trackList = writable<PreparedTrack[]>([]);

/**
 * The one place that changes whether a track is liked: every record of it, in the screen's list and
 * in the queue, is replaced by a copy with the new flag, so the rows and the player both follow.
 * A record the two lists share stays shared.
 */
export function setTrackLiked(id: string, liked: boolean): void {
  const renewed = new Map<PreparedTrack, PreparedTrack>();
  const renew = (track: PreparedTrack): PreparedTrack => {
    if (String(track.id) !== String(id)) return track;
    let copy = renewed.get(track);
    if (!copy) {
      copy = { ...track, isLiked: liked };
      renewed.set(track, copy);
    }
    return copy;
  };
  const has = (tracks: PreparedTrack[]) => tracks.some((t) => String(t.id) === String(id));
  renewQueueRecords((tracks) => (has(tracks) ? tracks.map(renew) : null));
  trackList.update((list) => (has(list) ? list.map(renew) : list));
}

/**
 * Forgets what belongs to one visit of the section. The current track, the queue, the volume and
 * the home screen's paging survive, so coming back finds the player where it was.
 */
export function resetListening(): void {
  forgetVisit();
  trackList.set([]);
  forgetLibrary();
  forgetHomeResults();
}
