import { get, type Readable } from 'svelte/store';
import throttle from 'lodash-es/throttle';
import { userStore, type Session } from '$core/session/userStore';
import {
  audioElement,
  currentTrackId,
  isPlaying,
  playerMuted,
  playerVolume,
  playQueue,
} from '../stores/enjoyerStore';
import type { PlayerEngine } from './playerEngine.svelte';
import { loadPlayer, pageStorage, savePlayer, type RememberedPlayer } from './playerMemory';
import { setCurrentTrack, setMuted, setQueue, setVolumeLevel } from './playerState';

export const REMEMBER_WAIT_MS = 1000;

type Engine = Pick<PlayerEngine, 'repeat' | 'shuffle' | 'startAt' | 'element'>;

export interface RememberDeps {
  session: Readable<Session>;
  storage: Storage | null;
  /** Where "pagehide" comes from. */
  window: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  /**
   * The user whose state was last put back in this run. The player is rebuilt every time the
   * section opens, and the queue in the stores is then newer than what was written.
   */
  run: { restoredFor: string | null };
}

const thisRun = { restoredFor: null as string | null };

/** The player of a user with nothing remembered. */
const FRESH: RememberedPlayer = {
  volume: 50,
  muted: false,
  shuffle: false,
  repeat: 'off',
  queue: null,
  currentTrackId: '',
  position: 0,
};

/**
 * Keeps the signed-in user's player state in local storage and puts it back when that user is
 * found: after the start-up session check, or when the user signs in. Writes are throttled and
 * made at once when the page goes away; signed out, nothing is written or read.
 */
export function rememberPlayer(engine: Engine, deps: Partial<RememberDeps> = {}): () => void {
  const session = deps.session ?? userStore;
  const storage = deps.storage !== undefined ? deps.storage : pageStorage();
  const win = deps.window ?? window;
  const run = deps.run ?? thisRun;

  let owner: string | null = null;
  let position = 0;
  // A restored position holds until the element has been moved there.
  let held: number | null = null;
  /** The track a restore made current, until another one is chosen. */
  let restoredTrack: string | null = null;
  let seekPending = false;

  const snapshot = (): RememberedPlayer => ({
    volume: get(playerVolume),
    muted: get(playerMuted),
    shuffle: engine.shuffle,
    repeat: engine.repeat,
    queue: get(playQueue),
    currentTrackId: get(currentTrackId),
    position: held ?? position,
  });

  const write = throttle(
    () => {
      if (owner !== null) savePlayer(storage, owner, snapshot());
    },
    REMEMBER_WAIT_MS,
    { leading: true, trailing: true },
  );
  const changed = () => {
    if (owner !== null) write();
  };

  function restore(userId: string): void {
    const saved = loadPlayer(storage, userId);
    if (run.restoredFor === userId) {
      // Back in the section later in the run: the stores hold the newer state.
      if (saved) {
        engine.shuffle = saved.shuffle;
        engine.repeat = saved.repeat;
      }
      return;
    }
    // What an earlier user of this run left in the stores is not the new user's to see or keep.
    const state = saved ?? (run.restoredFor !== null ? FRESH : null);
    if (!state) return;
    engine.shuffle = state.shuffle;
    engine.repeat = state.repeat;
    setVolumeLevel(state.volume);
    setMuted(state.muted);
    if (!state.queue) {
      if (run.restoredFor !== null) {
        setCurrentTrack('');
        setQueue(null);
      }
      return;
    }
    // A track a screen has already chosen in this run (a link with a track to play) wins.
    const chosen = run.restoredFor === null && get(currentTrackId) !== '';
    if (chosen || get(isPlaying) || get(currentTrackId) === state.currentTrackId) return;
    position = state.position;
    held = state.position > 0 ? state.position : null;
    // The position goes to the element of the load that the new current track starts.
    seekPending = held !== null;
    restoredTrack = state.currentTrackId;
    setQueue(state.queue);
    setCurrentTrack(state.currentTrackId);
  }

  function follow({ user }: Session): void {
    const id = user ? String(user.user_id) : null;
    if (id === owner) return;
    // What the previous user left is written under their name before anything else changes.
    write.flush();
    owner = null;
    if (id === null) return;
    restore(id);
    run.restoredFor = id;
    owner = id;
    write();
  }

  let element: HTMLAudioElement | null = null;
  const onTime = () => {
    if (!element) return;
    position = element.currentTime;
    changed();
  };
  const onSeeked = () => {
    held = null;
    onTime();
  };
  function watchElement(next: HTMLAudioElement | null): void {
    element?.removeEventListener('timeupdate', onTime);
    element?.removeEventListener('seeked', onSeeked);
    element = next;
    element?.addEventListener('timeupdate', onTime);
    element?.addEventListener('seeked', onSeeked);
    // Stores set inside another store's notification tell their subscribers later, so the load
    // (and its element) may come after the restore has returned.
    if (seekPending && held !== null && next && engine.element === next) {
      seekPending = false;
      engine.startAt(held);
    }
  }

  const onPageHide = () => write.flush();

  const stops = [
    audioElement.subscribe(watchElement),
    currentTrackId.subscribe((id) => {
      if (id !== restoredTrack) {
        restoredTrack = null;
        position = 0;
        held = null;
        seekPending = false;
      }
      changed();
    }),
    playQueue.subscribe(changed),
    playerVolume.subscribe(changed),
    playerMuted.subscribe(changed),
    $effect.root(() => {
      $effect(() => {
        void engine.repeat;
        void engine.shuffle;
        changed();
      });
    }),
    session.subscribe(follow),
  ];
  win.addEventListener('pagehide', onPageHide);

  return () => {
    write.flush();
    write.cancel();
    win.removeEventListener('pagehide', onPageHide);
    for (const stop of stops.splice(0)) stop();
    watchElement(null);
  };
}
