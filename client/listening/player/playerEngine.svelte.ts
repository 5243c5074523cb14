import { get, type Readable } from 'svelte/store';
import throttle from 'lodash-es/throttle';
import { userStore, type Session } from '$core/session/userStore';
import { blocked as blockedStore } from '$core/shell/profileStore';
import {
  createSwarmPath,
  mediaSourceAccepts,
  type SwarmPath,
  type SwarmPlayer,
} from '$delivery/swarm';
import { isWebTorrentOn, warmWebTorrent } from '$delivery/webtorrentClient';
import type { Torrent } from '$delivery/types';
import { enjoyerApi } from '../api/enjoyerApi';
import type { PreparedTrack } from '../api/types';
import { createListeningTimer, type ListeningTimer } from '../meter/listeningTimer';
import { settleListening } from '../meter/settledListening';
import { addToast } from '$core/toast/toastStore';
import {
  audioElement,
  currentTrackId,
  HEARTBEAT_PERIOD_MS,
  isPlaying,
  playerMuted,
  playerVolume,
  playQueue,
  resetListening,
  setTrackLiked,
  trackList,
} from '../stores/enjoyerStore';
import { TrackAddresses } from './trackAddresses';
import {
  followHeard,
  HAVE_FUTURE_DATA,
  pageAudio,
  releaseSource,
  StallWatch,
  unload,
} from './elementDriver';
import {
  createMediaBridge,
  type MediaBridge,
  type MediaHandlers,
  type MediaRequests,
} from './hostBridge';
import { artistNames, coverOf, formatElapsed } from './playerText';
import type { MediaMetadata } from './hostBridge';
import { LENGTH_WAIT_MS, whenLengthKnown } from './mediaLength';
import {
  hasNext,
  nextPosition,
  PREVIOUS_THRESHOLD_S,
  previousStep,
  type RepeatMode,
} from './queueRules';
import {
  publishElement,
  publishHandle,
  setCurrentTrack,
  setListeningTime,
  setLoading,
  setMuted,
  setPlaying,
  setVolumeLevel,
} from './playerState';

export const PREFETCH_AHEAD = 2;
export const WHEEL_STEP = 5;
const BUTTON_WAIT_MS = 100;
const LIKE_WAIT_MS = 250;
const FAILURE_TOAST_MS = 5000;
/**
 * A track that sat loaded this long without being asked to play is loaded again at the request: the
 * desktop engine would start its sound about as much later as it sat, and a fresh load starts in
 * about this time.
 */
export const CUED_SIT_MS = 250;
/** How long a playing element may stand still, all its data in hand, before it is loaded again. */

type SwarmUse = Pick<SwarmPath, 'playFromSwarm' | 'preloadTorrent' | 'forgetTorrents'>;

export interface PlayerDeps {
  api: Pick<typeof enjoyerApi, 'getWebseedUrl' | 'likeTrack' | 'unlikeTrack'>;
  token: () => string;
  session: Readable<Session>;
  blocked: Readable<boolean>;
  createAudio: () => HTMLAudioElement;
  swarmOn: () => boolean;
  /** Whether the engine's media source takes the formats the swarm delivers. */
  mediaSourceOk: () => boolean;
  createSwarm: (player: SwarmPlayer) => SwarmUse;
  /** Loads the swarm's library when the page is idle; it is never part of the first screen. */
  warmSwarm: () => void;
  createBridge: (handlers: MediaHandlers) => MediaBridge;
  now: () => number;
  random: () => number;
}

export const defaultPlayerDeps: PlayerDeps = {
  api: enjoyerApi,
  token: () => get(userStore).jwt ?? '',
  session: userStore,
  blocked: blockedStore,
  createAudio: pageAudio,
  swarmOn: isWebTorrentOn,
  mediaSourceOk: mediaSourceAccepts,
  createSwarm: createSwarmPath,
  warmSwarm: warmWebTorrent,
  createBridge: createMediaBridge,
  now: () => Date.now(),
  random: Math.random,
};

function reportPlaySong(): void {
  try {
    window.ttq?.track?.('PlaySong');
  } catch {
    // analytics never stop playback
  }
}

function mediaMetadata(record: PreparedTrack, isPlaying: boolean): MediaMetadata {
  return {
    trackId: String(record.id),
    title: record.title ?? '',
    artist: artistNames(record),
    artists: (record.artists ?? []).map((artist) => artist.name),
    coverUrl: coverOf(record),
    isPlaying,
  };
}

/** The element's length in whole milliseconds, or 0 while it is unknown. */
function lengthMs(element: HTMLAudioElement): number {
  const duration = element.duration;
  return Number.isFinite(duration) && duration > 0 ? Math.round(duration * 1000) : 0;
}

/**
 * The one audio player of the listening section. Screens set `currentTrackId` and `playQueue` and
 * call `play`; everything that touches the audio element happens here.
 */
export class PlayerEngine {
  seekPosition = $state(0);
  buffered = $state(0);
  hoverPosition = $state<number | null>(null);
  elapsed = $state('00:00');
  dragging = $state(false);
  repeat = $state<RepeatMode>('off');
  shuffle = $state(false);
  liked = $state(false);
  position = $state(-1);
  transportDisabled = $state(true);
  seekDisabled = $state(true);
  volumeDisabled = $state(true);
  /** The insufficient-balance dialog, bound by the player's view. */
  balanceDialog = $state(false);

  #deps: PlayerDeps;
  #generation = 0;
  #addresses: TrackAddresses;
  #stall: StallWatch;
  #audio: HTMLAudioElement | null = null;
  /** Cancels the wait of a start position for its track's length; the element's drop calls it. */
  #cancelStart: () => void = () => {};
  #detach: AbortController | null = null;
  #loadedId = '';
  #playbackRequested = false;
  #autoAdvance = false;
  #loadPending = false;
  /** The load of the current track could not play: a play request tries it again. */
  #loadFailed = false;
  /** The load whose address was refreshed after an element error and has not played since. */
  #refreshedGeneration = -1;
  /** Tracks that could not play one after the other; reset by the first one that can. */
  #failuresInARow = 0;
  /** The current element has been heard since its last start (not only asked to play). */
  #sounding = false;
  /** Tells the host where the current element stands, when the host is listening. */
  #tellPosition: () => void = () => {};
  /** The load whose address is set on the element, and the one already asked to play. */
  #srcGeneration = -1;
  #startedGeneration = -1;
  /**
   * The element holds a track it was given and has not been asked to play since: a track put back
   * from the last run, named by a link, or loaded while the player was paused; and since when.
   */
  #cued = false;
  #cuedAt = 0;
  /** Drops the start of a cued track that waits for its length. */
  #cancelCuedStart: () => void = () => {};
  #torrent: Torrent | null = null;
  #timer: ListeningTimer;
  #bridge: MediaBridge;
  #swarm: SwarmUse;
  #unsubscribe: (() => void)[] = [];
  #throttled: { cancel(): void }[] = [];
  #destroyed = false;

  constructor(deps: Partial<PlayerDeps> = {}) {
    this.#deps = { ...defaultPlayerDeps, ...deps };
    this.#stall = new StallWatch({
      now: () => this.#deps.now(),
      current: () => this.#audio,
      loading: () => this.#loadPending,
      stuck: (element) => {
        console.warn('The audio stopped moving; loading it again at', element.currentTime);
        // Its address is not at fault: one still valid is used again, without a round trip.
        void this.#refreshAfterError(false);
      },
    });
    this.#addresses = new TrackAddresses({
      api: this.#deps.api,
      token: () => this.#deps.token(),
      now: () => this.#deps.now(),
      records: (id) => {
        const queued = this.#record(id);
        const listed = this.#listRecord(id);
        return [queued, listed].filter(
          (record, i, all): record is PreparedTrack => !!record && all.indexOf(record) === i,
        );
      },
    });
    this.#timer = createListeningTimer(setListeningTime, HEARTBEAT_PERIOD_MS, () =>
      this.#deps.now(),
    );
    this.#swarm = this.#deps.createSwarm(this.#swarmPlayer());
    this.#freshElement();
    this.#bridge = this.#deps.createBridge({
      'smtc-play': () => void this.play(),
      'smtc-pause': () => this.pause(),
      'smtc-toggle': () => (get(isPlaying) ? this.pause() : void this.play()),
      'smtc-next': () => this.nextButton(),
      'smtc-prev': () => this.previousButton(),
      'smtc-stop': () => this.pause(),
      ...this.#hostRequests(),
    });
    this.#unsubscribe.push(
      this.#reportElementToHost(),
      currentTrackId.subscribe((id) => {
        this.#updatePosition();
        if (id && id !== this.#loadedId) void this.#load(id);
      }),
      playQueue.subscribe(() => this.#updatePosition()),
      // PLAY ALL starts a screen's list at its first track: its address is asked for as the list
      // shows, so that the start needs no round trip.
      trackList.subscribe((list) => {
        const first = list.find((track) => track.is_displayed !== false);
        if (first) this.warm(first);
      }),
      this.#watchSignOut(),
    );
    publishHandle({
      play: () => this.play(),
      pause: () => this.pause(),
      warm: (track) => this.warm(track),
    });
  }

  // Rate-limited user actions: the first call runs at once, the last of a burst when the wait ends.
  #limit<A extends unknown[]>(wait: number, action: (...args: A) => void) {
    const limited = throttle(action, wait, { leading: true, trailing: true });
    this.#throttled.push(limited);
    return limited;
  }

  readonly togglePlay = this.#limit(BUTTON_WAIT_MS, () => {
    if (get(isPlaying)) this.pause();
    else void this.play();
  });
  readonly previousButton = this.#limit(BUTTON_WAIT_MS, () => this.#previous());
  readonly nextButton = this.#limit(BUTTON_WAIT_MS, () => {
    if (this.transportDisabled) return;
    this.pause();
    this.#nextTrack(false);
  });
  readonly cycleRepeat = this.#limit(BUTTON_WAIT_MS, () => {
    this.repeat = this.repeat === 'off' ? 'one' : this.repeat === 'one' ? 'all' : 'off';
    this.#reportCapabilities();
  });
  readonly toggleShuffle = this.#limit(BUTTON_WAIT_MS, () => {
    this.shuffle = !this.shuffle;
    this.#reportCapabilities();
  });
  readonly toggleMute = this.#limit(BUTTON_WAIT_MS, () => {
    const element = this.#audio;
    if (!element) return;
    element.muted = !element.muted;
    setMuted(element.muted);
  });
  readonly #applySeek = this.#limit(BUTTON_WAIT_MS, (percent: number) => {
    const element = this.#audio;
    if (!element || this.seekDisabled) return;
    const duration = element.duration;
    if (!Number.isFinite(duration) || duration <= 0) return;
    this.#jump(element, (duration * percent) / 100);
    this.seekPosition = percent;
    this.elapsed = formatElapsed(element.currentTime);
  });
  readonly setVolume = this.#limit(BUTTON_WAIT_MS, (value: number) =>
    this.#applyVolumeValue(value),
  );
  readonly toggleLike = this.#limit(LIKE_WAIT_MS, () => void this.#like());
  readonly #onEnded = this.#limit(BUTTON_WAIT_MS, () => this.#ended());

  /**
   * The slider moves. The flag is set here and not in the rate-limited part: a call that trails a
   * burst runs after the release and would set it again for good.
   */
  seek(percent: number): void {
    if (!this.#audio || this.seekDisabled) return;
    this.dragging = true;
    this.#applySeek(percent);
  }

  /** Release of the slider, or the "change" that ends every keyboard step. */
  endSeek(): void {
    this.#applySeek.flush();
    this.dragging = false;
  }

  hover(percent: number | null): void {
    this.hoverPosition = percent === null ? null : Math.min(100, Math.max(0, percent));
  }

  /** A wheel turn over the volume area; false when the slider is disabled (the page may scroll). */
  wheel(deltaY: number): boolean {
    if (this.volumeDisabled || deltaY === 0) return false;
    const step = deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP;
    this.#applyVolumeValue(Math.min(100, Math.max(0, get(playerVolume) + step)));
    return true;
  }

  /**
   * Puts the track being loaded at `seconds` once its length is known, without starting it (the
   * position remembered from an earlier run). Not sooner: a seek before the length is known can be
   * clamped to 0 by the engine. A newer load cancels it.
   */
  startAt(seconds: number): void {
    const element = this.#audio;
    if (!element || !(seconds > 0)) return;
    const generation = this.#generation;
    this.#cancelStart();
    this.#cancelStart = whenLengthKnown(element, (length) => {
      if (generation !== this.#generation || this.#audio !== element) return;
      const at = Math.min(seconds, length);
      element.currentTime = at;
      this.elapsed = formatElapsed(at);
      this.seekPosition = (at / length) * 100;
    });
  }

  get element(): HTMLAudioElement | null {
    return this.#audio;
  }

  get currentTrack(): PreparedTrack | undefined {
    return this.#record(get(currentTrackId));
  }

  async play(): Promise<void> {
    if (get(this.#deps.blocked)) {
      this.balanceDialog = true;
      return;
    }
    this.#playbackRequested = true;
    // Nothing loaded since a sign-out, or the last load could not play: the current track loads
    // afresh and Ready starts it.
    const current = get(currentTrackId);
    if (current && (!this.#loadedId || this.#loadFailed)) void this.#load(current);
    const element = this.#audio;
    if (this.#loadPending) {
      // The Ready step starts it, unless its address is already on the element: then it starts in
      // this same task, while the request that asked for it still counts as the user's.
      setLoading(true);
      if (element && this.#srcGeneration === this.#generation) this.#startEarly(element);
      return;
    }
    if (!element || !element.src) return;
    if (
      this.#cued &&
      this.#deps.now() - this.#cuedAt >= CUED_SIT_MS &&
      !element.src.startsWith('blob:')
    ) {
      this.#startCued(element, current);
      return;
    }
    // A ready track is started whatever its ready state says: the desktop engine leaves a sought
    // element at HAVE_CURRENT_DATA for good, even while it plays.
    if (element.ended) this.#jump(element, 0);
    await this.#playReady(element);
  }

  async #playReady(element: HTMLAudioElement): Promise<void> {
    try {
      await element.play();
      if (this.#audio === element) {
        setPlaying(true);
        setLoading(false);
      }
    } catch (failure) {
      // A pause or a new load before the start came through is no failure.
      if ((failure as { name?: string } | null)?.name !== 'AbortError')
        console.error('Error playing audio:', failure);
    }
  }

  /**
   * Starts a track that sat loaded without ever being asked to play. The desktop engine starts the
   * sound of such an element about as much later as it sat (seconds after a restore), while it says
   * "playing" at once; given its address again it starts as a fresh one does. It goes on from where
   * it stood, once the length is known again (a seek before that can be clamped to 0).
   */
  #startCued(element: HTMLAudioElement, id: string): void {
    const generation = this.#generation;
    const at = element.currentTime;
    this.#cued = false;
    // An address that expired while the track sat is refreshed by the element's error.
    const url = (id && this.#addresses.inHand(id)) || element.src;
    releaseSource(element);
    element.src = url;
    element.load();
    if (!(at > 0)) {
      void this.#playReady(element);
      return;
    }
    setLoading(true);
    let started = false;
    const go = () => {
      if (started || generation !== this.#generation || this.#audio !== element) return;
      started = true;
      this.#cancelCuedStart = () => {};
      clearTimeout(fallback);
      void this.#playReady(element);
    };
    // Without a length in time it starts from 0 rather than not at all.
    const fallback = setTimeout(go, LENGTH_WAIT_MS);
    const cancel = whenLengthKnown(element, (length) => {
      if (generation !== this.#generation || this.#audio !== element) return;
      this.#jump(element, Math.min(at, length));
      go();
    });
    // A pause or another track before then: it stays where it stood, stopped.
    this.#cancelCuedStart = () => {
      this.#cancelCuedStart = () => {};
      if (started) return;
      started = true;
      clearTimeout(fallback);
      cancel();
      this.#loadingFor(generation, false);
    };
  }

  pause(): void {
    this.#cancelCuedStart();
    this.#audio?.pause();
    setPlaying(false);
  }

  destroy(): void {
    if (this.#destroyed) return;
    this.#destroyed = true;
    this.#generation += 1;
    // The system's controls must not go on saying "Playing" for a player that is gone.
    const element = this.#audio;
    if (element) this.#bridge.setPosition(element.currentTime * 1000 || 0, false);
    this.#bridge.setPlaybackState(false);
    this.#reportCapabilities();
    this.#bridge.destroy();
    this.#settle();
    this.#timer.stop();
    for (const unsubscribe of this.#unsubscribe.splice(0)) unsubscribe();
    for (const limited of this.#throttled) limited.cancel();
    resetListening();
    this.#dropElement();
  }

  // --- loading -------------------------------------------------------------------------------

  async #load(id: string): Promise<void> {
    // What was heard of the track being left is reported before the count starts again; a load of
    // the same track (a retry, a sign-in again) goes on counting.
    const sameTrack = id === this.#loadedId;
    if (!sameTrack) this.#settle();
    this.#loadedId = id;
    const generation = ++this.#generation;
    this.#loadPending = true;
    this.#loadFailed = false;
    setLoading(true);
    this.pause();
    this.#freshElement();
    this.transportDisabled = this.seekDisabled = this.volumeDisabled = true;
    this.#applySeek.cancel();
    this.dragging = false;
    this.seekPosition = 0;
    this.elapsed = '00:00';
    this.buffered = 0;
    this.#torrent = null;

    const record = this.#record(id);
    if (record) this.#bridge.updateMetadata(mediaMetadata(record, false));
    this.#reportCapabilities();
    if (!sameTrack) this.#timer.reset();

    // An address in hand is used at once, in the task that asked for the track, not after a turn
    // of the event loop.
    const url = this.#addresses.inHand(id) ?? (await this.resolveAddress(id));
    if (generation !== this.#generation) return;
    const element = this.#audio;
    if (url && element) {
      this.#srcGeneration = generation;
      element.addEventListener('canplay', () => this.#ready(generation), {
        once: true,
        signal: this.#detach?.signal,
      });
      element.src = url;
      element.load();
      this.#cued = true;
      this.#cuedAt = this.#deps.now();
      this.#prefetchOncePlaying(element, generation, id);
      if (this.#playbackRequested || this.#autoAdvance) this.#startEarly(element);
    } else if (this.#deps.swarmOn() && this.#deps.mediaSourceOk()) {
      // The swarm renders into this same element, so its "playing" is the one to wait for.
      if (element) this.#prefetchOncePlaying(element, generation, null);
      void this.#swarm.playFromSwarm(id, generation);
    } else {
      console.log('No playable audio URL available for track:', id);
      this.#trackFailed(id, generation);
    }
  }

  /** The count of the track in the player is final: the next heartbeat reports it first. */
  #settle(): void {
    const heard = this.#timer.read();
    if (this.#loadedId) settleListening(this.#loadedId, heard);
  }

  /** The player moves the element itself (a seek, a restart): the time played up to here counts. */
  #jump(element: HTMLAudioElement, seconds: number): void {
    this.#timer.beforeJump();
    element.currentTime = seconds;
    this.#stall.moved(element);
  }

  /**
   * The track cannot be played (no address and no swarm, or its file failed again after a fresh
   * address). The listener is told, and playback that was asked for goes on with the next track;
   * at the end of the queue, or after a whole queue of failures, it stops. The transport stays
   * usable either way.
   */
  #trackFailed(id: string, generation: number): void {
    if (generation !== this.#generation) return;
    this.#loadPending = false;
    this.#loadFailed = true;
    this.#startedGeneration = -1;
    this.#failuresInARow += 1;
    setLoading(false);
    setPlaying(false);
    this.transportDisabled = false;
    this.#reportCapabilities();
    const title = this.#record(id)?.title || 'This track';
    const queue = get(playQueue);
    const wanted = this.#playbackRequested || this.#autoAdvance;
    const next = this.#nextTarget();
    const goOn =
      wanted &&
      next !== undefined &&
      next.id !== id &&
      this.#failuresInARow < (queue?.tracks.length ?? 0);
    addToast({
      type: 'error',
      message: goOn
        ? `“${title}” could not be played. Playing the next track.`
        : `“${title}” could not be played.`,
      timeout: FAILURE_TOAST_MS,
    });
    this.#autoAdvance = goOn;
    if (goOn) setCurrentTrack(next.id);
  }

  /** A usable direct address for the track, asking the service when the recorded one has expired. */
  resolveAddress(id: string, force = false): Promise<string | null> {
    return this.#addresses.resolve(id, force);
  }

  /**
   * A row pointed at is likely to be played next: its address is asked for now, once, unless one
   * that has not expired is in hand or on its way. Nothing is loaded into an element ahead: in the
   * desktop engine an element that sat loaded and paused starts its sound as much later as it sat,
   * while it says "playing" at once, so a fresh element loaded at the choice is heard sooner.
   */
  warm(track: PreparedTrack): void {
    if (this.#destroyed || !track?.id || get(this.#deps.blocked)) return;
    this.#addresses.warm(track.id, track);
  }

  #ready(generation: number): void {
    if (generation !== this.#generation) return;
    this.#loadPending = false;
    this.transportDisabled = this.seekDisabled = this.volumeDisabled = false;
    this.#reportCapabilities();
    this.#applyVolume();
    setLoading(false);
    const element = this.#audio;
    const wanted = this.#playbackRequested || this.#autoAdvance;
    if (element && get(playQueue) && wanted && get(this.#deps.blocked)) {
      // Asked for before the balance ran out: the track stays loaded, stopped.
      this.balanceDialog = true;
    } else if (element && get(playQueue) && wanted) {
      if (this.#startedGeneration !== generation) {
        element.play().catch((failure: unknown) => {
          console.error('Error playing audio:', failure);
          if (generation === this.#generation) setPlaying(false);
        });
      } else if (element.paused) {
        // Started early, then paused before it was ready: it stays paused.
        this.#autoAdvance = false;
        return;
      }
      setPlaying(true);
      reportPlaySong();
    }
    this.#autoAdvance = false;
  }

  /**
   * Starts the element as soon as its address is set rather than at "canplay": it begins playing
   * the moment it can, with no wait for the page to hand it over. The Ready step still enables the
   * controls, and starts it again if this start was refused.
   */
  #startEarly(element: HTMLAudioElement): void {
    const generation = this.#generation;
    if (this.#startedGeneration === generation || !get(playQueue) || get(this.#deps.blocked))
      return;
    this.#startedGeneration = generation;
    element.play().catch((failure: unknown) => {
      if (generation !== this.#generation) return;
      // Aborted by a pause (which Ready keeps) or by a reload of the address (which resumes by
      // itself): nothing to start again.
      if ((failure as { name?: string } | null)?.name === 'AbortError') return;
      this.#startedGeneration = -1;
      console.error('Error playing audio:', failure);
      // Started again at Ready, if it has not come yet.
      if (!this.#loadPending) setPlaying(false);
    });
  }

  /**
   * Fetching the next tracks (and the torrent of one played directly) competes with the first bytes
   * of the audio on the service and on the main thread: it waits until the element plays, once per
   * load, and never for a load the user has already left.
   */
  #prefetchOncePlaying(element: HTMLAudioElement, generation: number, torrentOf: string | null) {
    element.addEventListener(
      'playing',
      () => {
        if (generation !== this.#generation || this.#audio !== element) return;
        if (torrentOf && this.#deps.swarmOn()) void this.#swarm.preloadTorrent(torrentOf);
        this.#prefetch();
      },
      { once: true, signal: this.#detach?.signal },
    );
  }

  #prefetch(): void {
    const queue = get(playQueue);
    if (!queue) return;
    const from = this.position;
    const ahead = queue.tracks.slice(from + 1, from + 1 + PREFETCH_AHEAD);
    for (const track of ahead) {
      void this.resolveAddress(track.id);
      if (this.#deps.swarmOn()) void this.#swarm.preloadTorrent(track.id);
    }
    // Previous within its first seconds goes back a track: its address is in hand for it too.
    const behind = from > 0 ? queue.tracks[from - 1] : undefined;
    if (behind) void this.resolveAddress(behind.id);
  }

  // --- sign-out ------------------------------------------------------------------------------

  #watchSignOut(): () => void {
    let user: string | null = null;
    return this.#deps.session.subscribe(({ user: now }) => {
      const id = now ? String(now.user_id) : null;
      if (user !== null && id !== user) this.#forgetSession();
      user = id;
    });
  }

  /**
   * The user who signed out must leave nothing playable behind: playback stops, work on its way is
   * dropped, and every signed address (in the records and as torrent web seeds) is forgotten.
   */
  #forgetSession(): void {
    this.#generation += 1;
    this.#addresses.forget([...(get(playQueue)?.tracks ?? []), ...get(trackList)]);
    this.#applySeek.cancel();
    this.pause();
    this.#timer.stop();
    this.#freshElement();
    this.#loadedId = '';
    this.#loadPending = false;
    this.#autoAdvance = false;
    // The next user has not asked for anything yet.
    this.#playbackRequested = false;
    this.#torrent = null;
    this.transportDisabled = this.seekDisabled = this.volumeDisabled = true;
    this.#reportCapabilities();
    setLoading(false);
    this.#swarm.forgetTorrents();
  }

  // --- the element -------------------------------------------------------------------------

  /**
   * The player's one element, emptied and given the handlers of the load that follows. In the
   * desktop engine a second element started while another had played, or after it sat loaded and
   * paused, is heard seconds late; one element switching its source is not. Emptying it (`load()`)
   * drops every event still queued for the track it had, and that track's handlers go with their
   * controller, so no event of an earlier track reaches the player.
   */
  #freshElement(): void {
    const element = this.#dropElement() ?? this.#deps.createAudio();
    element.preload = 'auto';
    const controller = new AbortController();
    const options = { signal: controller.signal };
    element.addEventListener('ended', () => this.#onEnded(), options);
    followHeard(
      element,
      () => this.#heard(element),
      () => this.#timeUpdate(),
      controller.signal,
    );
    element.addEventListener('progress', () => this.#progress(), options);
    element.addEventListener('play', () => this.#playEvent(), options);
    element.addEventListener('pause', () => this.#pauseEvent(), options);
    element.addEventListener('error', this.#errorHandler);
    this.#audio = element;
    this.#detach = controller;
    this.#sounding = false;
    this.#cued = false;
    this.#timer.attach(element);
    this.#applyVolume();
    publishElement(element);
  }

  // No event of an earlier track may reach the player once its element is replaced.
  /** The element, stopped, emptied and without the player's handlers; null when there is none. */
  #dropElement(): HTMLAudioElement | null {
    const element = this.#audio;
    if (!element) return null;
    this.#cancelStart();
    this.#cancelCuedStart();
    this.#stall.stop();
    this.#detach?.abort();
    element.removeEventListener('error', this.#errorHandler);
    unload(element);
    this.#audio = null;
    publishElement(null);
    return element;
  }

  #applyVolume(): void {
    const element = this.#audio;
    if (!element) return;
    element.volume = get(playerVolume) / 100;
    element.muted = get(playerMuted);
  }

  #applyVolumeValue(value: number): void {
    if (this.volumeDisabled) return;
    setMuted(false);
    setVolumeLevel(value);
    const element = this.#audio;
    if (element) {
      element.muted = false;
      element.volume = value / 100;
    }
  }

  #pastPreviousThreshold = false;

  #timeUpdate(): void {
    const element = this.#audio;
    // Previous starts the track over once it is past its threshold: the only change a report of
    // the element's time can make to what the controls may do.
    const past = (element?.currentTime ?? 0) > PREVIOUS_THRESHOLD_S;
    if (past !== this.#pastPreviousThreshold) {
      this.#pastPreviousThreshold = past;
      this.#reportCapabilities();
    }
    if (!element || this.dragging) return;
    const duration = element.duration;
    if (!Number.isFinite(duration) || duration <= 0) return;
    this.seekPosition = (element.currentTime / duration) * 100;
    this.elapsed = formatElapsed(element.currentTime);
  }

  #progress(): void {
    const element = this.#audio;
    // From the swarm the bar follows the torrent's download instead.
    if (!element || this.#torrent) return;
    const duration = element.duration;
    const ranges = element.buffered;
    if (!Number.isFinite(duration) || duration <= 0 || !ranges || ranges.length === 0) return;
    const end = ranges.end(ranges.length - 1);
    this.buffered = Math.min(100, Math.max(0, (end / duration) * 100));
  }

  #playEvent(): void {
    this.#cued = false;
    if (this.#deps.swarmOn()) this.#deps.warmSwarm();
    setPlaying(true);
    if (this.#audio) this.#stall.watch(this.#audio);
    // Started with data in hand it is heard now; started before it had any, the system's controls
    // say "Playing" from the first sound (by then the track is Ready and its controls work).
    const element = this.#audio;
    if (element && element.readyState >= HAVE_FUTURE_DATA) this.#heard(element);
  }

  #heard(element: HTMLAudioElement): void {
    if (this.#audio !== element || element.paused) return;
    this.#failuresInARow = 0;
    this.#refreshedGeneration = -1;
    if (this.#sounding) return;
    this.#sounding = true;
    this.#bridge.setPlaybackState(true);
    this.#tellPosition();
  }

  #pauseEvent(): void {
    setPlaying(false);
    this.#sounding = false;
    this.#bridge.setPlaybackState(false);
    this.#stall.stop();
  }

  // --- what the system's media controls see and ask ---------------------------------------

  /** Seeks and volume changes asked for through the system's controls act like the sliders. */
  #hostRequests(): MediaRequests {
    return {
      'smtc-seek': (positionMs) => {
        const duration = this.#audio?.duration ?? NaN;
        if (!Number.isFinite(duration) || duration <= 0) return;
        this.#applySeek(Math.min(100, (positionMs / 1000 / duration) * 100));
      },
      'smtc-volume': (volume) => this.setVolume(Math.round(volume * 100)),
    };
  }

  /**
   * The host works the position out from the last report while playing, so the element reports
   * only when that changes: a fresh element (a load), a start, a pause, a seek from anywhere. Its
   * length, once known, goes with the track.
   */
  #reportElementToHost(): () => void {
    if (!this.#bridge.active) return () => {};
    let detach: AbortController | null = null;
    const unsubscribe = audioElement.subscribe((element) => {
      detach?.abort();
      detach = null;
      if (!element) return;
      detach = new AbortController();
      const options = { signal: detach.signal };
      // An element started before it has data is not playing yet for the host; the first sound
      // says when it is (and says nothing when "play" already did).
      let told = '';
      const position = () => {
        if (this.#audio !== element) return;
        const ms = element.currentTime * 1000 || 0;
        const playing = !element.paused && this.#sounding;
        if (`${ms}:${playing}` === told) return;
        told = `${ms}:${playing}`;
        this.#bridge.setPosition(ms, playing);
      };
      this.#tellPosition = position;
      for (const type of ['play', 'pause', 'seeked'])
        element.addEventListener(type, position, options);
      // A stream's first duration change may still say "unknown" and the real length come without
      // another one: look again as it plays, and tell each length once.
      let reported = 0;
      const length = () => {
        const ms = lengthMs(element);
        if (!ms || ms === reported) return;
        reported = ms;
        this.#reportLength(element, ms);
      };
      for (const type of ['durationchange', 'loadedmetadata', 'play', 'timeupdate'])
        element.addEventListener(type, length, options);
      element.addEventListener(
        'volumechange',
        () => this.#bridge.setVolume(element.muted ? 0 : element.volume),
        options,
      );
      position();
    });
    return () => {
      unsubscribe();
      detach?.abort();
    };
  }

  #reportLength(element: HTMLAudioElement, durationMs: number): void {
    const record = this.#record(get(currentTrackId));
    if (!record) return;
    this.#bridge.updateMetadata({ ...mediaMetadata(record, !element.paused), durationMs });
  }

  /**
   * What the system's controls may offer: nothing while a track loads or when there is none, Next
   * only where it would move, Previous only where it would go back or start over.
   */
  #reportCapabilities(): void {
    const ready = !this.#destroyed && !this.transportDisabled && !!get(currentTrackId);
    const count = get(playQueue)?.tracks.length ?? 0;
    const walk = { shuffle: this.shuffle, repeat: this.repeat };
    this.#bridge.setCapabilities({
      canPlay: ready,
      canPause: ready,
      canGoNext: ready && hasNext(count, this.position, walk),
      canGoPrevious: ready && previousStep(this.#audio?.currentTime ?? 0, this.position) !== null,
    });
  }

  // --- track end, next, previous -----------------------------------------------------------

  #ended(): void {
    const element = this.#audio;
    setPlaying(false);
    if (this.repeat === 'one' && element) {
      // The count goes on across repetitions.
      this.#playbackRequested = true;
      this.#restart(element);
      return;
    }
    this.#autoAdvance = true;
    this.#nextTrack(true);
  }

  /**
   * The same track from its start. The element may never say "playing" after this in the desktop
   * engine, so nothing here waits for it: its time moving on is what counts and what the system's
   * controls are told.
   */
  #restart(element: HTMLAudioElement): void {
    const generation = this.#generation;
    this.#jump(element, 0);
    const started = () => {
      if (generation !== this.#generation || element.paused) return;
      setPlaying(true);
      setLoading(false);
    };
    element.play().then(started, () => {
      this.#loadingFor(generation, true);
      element.addEventListener(
        'canplay',
        () => {
          element.play().then(started, (failure: unknown) => {
            console.error('Error playing audio:', failure);
            this.#loadingFor(generation, false);
          });
        },
        { once: true, signal: this.#detach?.signal },
      );
    });
  }

  /** The queue entry Next would make current, or undefined at the end of the queue. */
  #nextTarget(): PreparedTrack | undefined {
    const queue = get(playQueue);
    if (!queue) return undefined;
    const target = nextPosition(
      queue.tracks.length,
      this.position,
      { shuffle: this.shuffle, repeat: this.repeat },
      this.#deps.random,
    );
    return target === null ? undefined : queue.tracks[target];
  }

  #nextTrack(fromEnd: boolean): void {
    if (get(this.#deps.blocked)) {
      this.balanceDialog = true;
      this.pause();
      return;
    }
    const next = this.#nextTarget();
    if (!next) {
      // End of the queue: the ended track stays current, stopped at its end; Play starts it over.
      this.#autoAdvance = false;
      return;
    }
    if (next.id === get(currentTrackId)) {
      // Repeat-all over a single track: setting the same id loads nothing, so start it over here.
      this.#autoAdvance = false;
      const element = this.#audio;
      if (element && (fromEnd || this.#playbackRequested)) this.#restart(element);
      return;
    }
    setCurrentTrack(next.id);
  }

  #previous(): void {
    if (this.transportDisabled) return;
    if (get(this.#deps.blocked)) {
      this.balanceDialog = true;
      this.pause();
      return;
    }
    const element = this.#audio;
    const step = previousStep(element?.currentTime ?? 0, this.position);
    if (step === 'restart') {
      if (element) this.#jump(element, 0);
      return;
    }
    const previous = step === null ? undefined : get(playQueue)?.tracks[step];
    if (!previous) return;
    this.pause();
    setCurrentTrack(previous.id);
  }

  // --- like --------------------------------------------------------------------------------

  async #like(): Promise<void> {
    const id = get(currentTrackId);
    const record = this.#record(id);
    if (!record || this.transportDisabled) return;
    const wasLiked = record.isLiked === true;
    const call = wasLiked ? this.#deps.api.unlikeTrack : this.#deps.api.likeTrack;
    try {
      const result = await call(this.#deps.token(), id);
      if (result.error) return;
    } catch {
      return;
    }
    setTrackLiked(id, !wasLiked);
  }

  // --- address refresh on element errors ---------------------------------------------------

  readonly #errorHandler = () => void this.#refreshAfterError();

  /**
   * Signed addresses expire, so an element error first gets the track a fresh address and resumes
   * where it was. An error again before anything was heard from the fresh one means the file
   * itself cannot be played: the track is given up (`#trackFailed`) rather than tried for ever.
   */
  async #refreshAfterError(freshAddress = true): Promise<void> {
    const element = this.#audio;
    const id = get(currentTrackId);
    if (!element || !id) return;
    const generation = this.#generation;
    if (this.#refreshedGeneration === generation) {
      element.removeEventListener('error', this.#errorHandler);
      this.#trackFailed(id, generation);
      return;
    }
    // Detached while the address is asked for, so a failing element cannot start a second ask.
    element.removeEventListener('error', this.#errorHandler);
    this.#refreshedGeneration = generation;
    const time = element.currentTime;
    const resume = !element.paused || this.#playbackRequested || this.#autoAdvance;
    setLoading(true);
    const url = await this.resolveAddress(id, freshAddress);
    if (generation !== this.#generation || this.#audio !== element) {
      // A newer load owns the loading mark now.
      this.#loadingFor(generation, false);
      return;
    }
    if (!url) {
      if (this.#deps.swarmOn() && this.#deps.mediaSourceOk()) {
        setLoading(false);
        void this.#swarm.playFromSwarm(id, generation);
      } else {
        this.#trackFailed(id, generation);
      }
      return;
    }
    // The fresh address's own failure comes back here, and gives the track up.
    element.addEventListener('error', this.#errorHandler);
    releaseSource(element);
    element.src = url;
    element.preload = 'auto';
    element.load();
    // Back at the same time once the length is known (an earlier seek may be clamped to 0); playback
    // does not wait for it longer than the length is looked for.
    element.addEventListener(
      'loadedmetadata',
      () => {
        if (generation !== this.#generation) return;
        let resumed = false;
        const go = () => {
          if (resumed) return;
          resumed = true;
          clearTimeout(fallback);
          this.#resumeAfterRefresh(element, generation, resume);
        };
        const fallback = setTimeout(go, LENGTH_WAIT_MS);
        this.#cancelStart();
        this.#cancelStart = whenLengthKnown(element, (length) => {
          if (generation !== this.#generation) return;
          this.#jump(element, Math.min(time, length));
          go();
        });
      },
      { once: true },
    );
  }

  /**
   * Not awaited: after a seek the desktop engine may settle the start only once it sounds, and the
   * loading mark would wait for it; the element's own "play" tells the rest.
   */
  #resumeAfterRefresh(element: HTMLAudioElement, generation: number, resume: boolean): void {
    if (generation !== this.#generation) return;
    if (resume) {
      element.play().catch((failure: unknown) => {
        if ((failure as { name?: string } | null)?.name !== 'AbortError') {
          console.error('Could not resume after audio URL refresh:', failure);
        }
      });
    }
    setLoading(false);
  }

  // --- helpers -----------------------------------------------------------------------------

  /** Work of an older load must not touch the loading mark of the track loading now. */
  #loadingFor(generation: number, loading: boolean): void {
    if (generation === this.#generation) setLoading(loading);
  }

  #record(id: string): PreparedTrack | undefined {
    if (!id) return undefined;
    return get(playQueue)?.tracks.find((track) => String(track.id) === String(id));
  }

  /** The screen's record of the track, which becomes the queue's when a row of it is played. */
  #listRecord(id: string): PreparedTrack | undefined {
    if (!id) return undefined;
    return get(trackList).find((track) => String(track.id) === String(id));
  }

  // The liked flag is read from the queue record, so a like given anywhere shows here too.
  #updatePosition(): void {
    const id = get(currentTrackId);
    const queue = get(playQueue);
    this.position = id && queue ? queue.tracks.findIndex((t) => String(t.id) === String(id)) : -1;
    this.liked = this.position >= 0 && queue?.tracks[this.position]?.isLiked === true;
    this.#reportCapabilities();
  }

  #swarmPlayer(): SwarmPlayer {
    return {
      audioElement: () => this.#audio,
      generation: () => this.#generation,
      resolveAddress: (id) => this.resolveAddress(id),
      torrentUrlOf: (id) => {
        const record = this.#record(id);
        return record ? (record.torrentUrl ?? record.torrent_url ?? null) : null;
      },
      ready: (generation) => this.#ready(generation),
      applyVolume: () => this.#applyVolume(),
      setLoading: (loading) => {
        if (!loading) this.#loadPending = false;
        setLoading(loading);
      },
      setBuffered: (percent) => {
        this.buffered = Math.min(100, Math.max(0, percent));
      },
      currentTorrent: () => this.#torrent,
      setCurrentTorrent: (torrent) => {
        this.#torrent = torrent;
      },
    };
  }
}
