import { get } from 'svelte/store';
import { addToast } from '$core/toast/toastStore';
import {
  audioElement,
  currentTrackId,
  isLoading,
  isPlaying,
  playQueue,
  type PlayQueue,
} from '../stores/enjoyerStore';

/** How long playback must stay stopped before the stop is read as the end of a track. */
export const SETTLE_MS = 300;

/**
 * Follows a "PLAY ALL" run through a playlist and ends it when the playlist's last track has
 * played to its end. The player keeps moving from track to track by its own rule; the run only
 * watches. A stop counts as an end only when the audio element itself reports that it reached
 * the end, so a user's pause never does; and only the last track's end finishes the run, so the
 * run never starts another track of its own.
 */
export function createPlayAllRun() {
  let queue: PlayQueue | null = null;
  let lastId: string | null = null;
  let settle: ReturnType<typeof setTimeout> | null = null;
  let unsubscribers: (() => void)[] = [];

  function clearSettle() {
    if (settle !== null) clearTimeout(settle);
    settle = null;
  }

  function stop(): void {
    clearSettle();
    for (const unsubscribe of unsubscribers) unsubscribe();
    unsubscribers = [];
    queue = null;
    lastId = null;
  }

  function finish(): void {
    stop();
    addToast({
      type: 'success',
      message: 'Finished playing all tracks',
      dismissible: true,
      timeout: 3000,
    });
  }

  function check(): void {
    settle = null;
    if (get(isPlaying) || get(isLoading)) return;
    if (String(get(currentTrackId)) !== lastId) return;
    if (get(audioElement)?.ended) finish();
  }

  function onChange(): void {
    if (!queue) return;
    clearSettle();
    if (!get(isPlaying) && !get(isLoading)) settle = setTimeout(check, SETTLE_MS);
  }

  /** Call right after the queue of the run has been set and its first track made current. */
  function start(): void {
    stop();
    const current = get(playQueue);
    const last = current?.tracks.at(-1);
    if (!current || !last) return;
    queue = current;
    lastId = String(last.id);
    unsubscribers = [
      // Another list started elsewhere replaces the run's queue: the run is over, silently.
      playQueue.subscribe((next) => {
        if (queue && next !== queue) stop();
      }),
      isPlaying.subscribe(onChange),
      isLoading.subscribe(onChange),
      currentTrackId.subscribe(onChange),
    ];
  }

  return {
    start,
    stop,
    get running() {
      return queue !== null;
    },
  };
}
