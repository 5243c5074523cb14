import { get } from 'svelte/store';
import throttle from 'lodash-es/throttle';
import { userStore } from '$core/session/userStore';
import {
  createSwarmPath,
  findAudioFile,
  mediaSourceAccepts,
  type SwarmPath,
  type SwarmPlayer,
} from '$delivery/swarm';
import { isExpired } from '$delivery/addressExpiry';
import { isWebTorrentOn } from '$delivery/webtorrentClient';
import type { Torrent } from '$delivery/types';
import {
  knownLength,
  LENGTH_EVENTS,
  LENGTH_POLL_MS,
  LENGTH_WAIT_MS,
} from '$listening/player/mediaLength';
import { enjoyerApi } from '$listening/api/enjoyerApi';
import {
  bothSamplesHeard,
  cards,
  updateCard,
  volume,
  type PlayerState,
  type Side,
} from '../stores/explorerStore';

export const TOGGLE_WAIT_MS = 200;
export const SEEK_WAIT_MS = 100;
export const COUNTDOWN_TICK_MS = 100;

export interface SignedAddress {
  url: string;
  expiresAt?: string | null;
}

/** The service refused a fresh address because the account has run out of BVX. */
export interface OutOfBvx {
  outOfBvx: true;
}

export interface SamplePlayerDeps {
  createAudio: () => HTMLAudioElement;
  /** A fresh address of the track's audio; null when none came for any other reason. */
  freshAddress: (trackId: string, demo: boolean) => Promise<SignedAddress | OutOfBvx | null>;
  swarmOn: () => boolean;
  mediaSourceOk: () => boolean;
  createSwarm: (player: SwarmPlayer) => Pick<SwarmPath, 'playFromSwarm'>;
  now: () => number;
  random: () => number;
}

async function freshAddress(
  trackId: string,
  demo: boolean,
): Promise<SignedAddress | OutOfBvx | null> {
  try {
    if (demo) {
      // A visitor without an account refreshes through the demo call, never the signed-in one.
      const result = await enjoyerApi.generateListeningUrlDemo(trackId);
      const data = result.data as { url?: string; expires_at?: string } | undefined;
      return data?.url ? { url: data.url, expiresAt: data.expires_at ?? null } : null;
    }
    const result = await enjoyerApi.getWebseedUrl(get(userStore).jwt ?? '', trackId);
    if (result.error?.status === 402) return { outOfBvx: true };
    const signed = result.data?.signed_url;
    return signed ? { url: signed, expiresAt: result.data?.expires_at ?? null } : null;
  } catch {
    return null;
  }
}

export const defaultSamplePlayerDeps: SamplePlayerDeps = {
  createAudio: () => document.createElement('audio'),
  freshAddress,
  swarmOn: isWebTorrentOn,
  mediaSourceOk: mediaSourceAccepts,
  createSwarm: createSwarmPath,
  now: () => Date.now(),
  random: Math.random,
};

export interface SamplePlayerOptions {
  cardIndex: number;
  matchId: string | null;
  side: Side;
  songId: string;
  audioSrc: string | null;
  audioSrcExpiresAt?: string | null;
  sampleLength: number;
  demo: boolean;
  onPlay?: (side: Side) => void;
}

/**
 * One of the two players of a match: finds the audio, plays a sample from a random point against a
 * wall-clock countdown, unlocks the full track when both samples of the card are heard, and recovers
 * once from a failed audio element. Its visible state lives in the card (`playerStates`), where the
 * partner and the screen read it.
 */
export class SamplePlayerEngine {
  loading = $state(true);
  playing = $state(false);
  duration = $state<number | null>(null);
  seeking = $state(false);
  /** No address could be had for lack of BVX: the screen says so in place of the audio. */
  outOfBvx = $state(false);

  readonly side: Side;
  #o: SamplePlayerOptions;
  #deps: SamplePlayerDeps;
  #generation = 0;
  #audio: HTMLAudioElement | null = null;
  #detach: AbortController | null = null;
  #audioSrc: string | null;
  #expiresAt: string | null;
  #swarm: Pick<SwarmPath, 'playFromSwarm'>;
  #torrent: Torrent | null = null;
  /** Milliseconds of sample left, kept across pauses; null before the first metadata. */
  #remainingMs: number | null = null;
  #countdown: {
    timeout: ReturnType<typeof setTimeout>;
    interval: ReturnType<typeof setInterval>;
  } | null = null;
  #countdownStart = 0;
  #countdownFrom = 0;
  #restartFromZero = false;
  #lengthWait: ReturnType<typeof setInterval> | null = null;
  #errors = 0;
  #recovery: { position: number; wasPlaying: boolean } | null = null;
  #unlockable: boolean;
  #unlocked = false;
  #destroyed = false;
  #unsubscribe: (() => void)[] = [];

  constructor(options: SamplePlayerOptions, deps: Partial<SamplePlayerDeps> = {}) {
    this.#o = options;
    this.side = options.side;
    this.#deps = { ...defaultSamplePlayerDeps, ...deps };
    this.#audioSrc = options.audioSrc;
    this.#expiresAt = options.audioSrcExpiresAt ?? null;
    this.#swarm = this.#deps.createSwarm(this.#swarmPlayer());
    // Only a player that starts in the sample phase switches to the full track, once.
    this.#unlockable = !bothSamplesHeard(this.#card());
    this.#unsubscribe.push(
      volume.subscribe(() => this.#applyVolume()),
      cards.subscribe(() => this.#checkUnlock()),
    );
  }

  // --- state in the card ------------------------------------------------------------------

  #card() {
    const card = get(cards)[this.#o.cardIndex];
    return card && card.match_id === this.#o.matchId ? card : undefined;
  }

  get state(): PlayerState | undefined {
    return this.#card()?.playerStates[this.side];
  }

  #write(change: (state: PlayerState) => void): void {
    if (this.#destroyed) return;
    updateCard(this.#o.cardIndex, this.#o.matchId, (card) => change(card.playerStates[this.side]));
  }

  get inSamplePhase(): boolean {
    return this.state?.slider.disabled ?? true;
  }

  // --- loading ----------------------------------------------------------------------------

  async load(): Promise<void> {
    const generation = ++this.#generation;
    this.loading = true;
    this.outOfBvx = false;
    this.#stopCountdown();
    this.#dropElement();
    const { url, outOfBvx } = await this.#address();
    if (generation !== this.#generation) return;
    if (url) {
      this.#freshElement(url);
    } else if (outOfBvx) {
      // The swarm's web seed would be refused alike: nothing would ever play.
      this.#refused();
    } else if (this.#swarmPossible()) {
      this.#freshElement(null);
      void this.#swarm.playFromSwarm(this.#o.songId, generation);
    } else {
      this.loading = false;
      console.log('No playable audio source available for voting player:', this.#o.songId);
    }
  }

  #swarmPossible(): boolean {
    return this.#deps.swarmOn() && this.#deps.mediaSourceOk();
  }

  /**
   * The address in hand while it is not about to expire, else a fresh one, else (a refusal or no
   * answer) the one in hand after all: near its expiry it may still play.
   */
  async #address(): Promise<{ url: string | null; outOfBvx: boolean }> {
    if (this.#audioSrc && !isExpired(this.#expiresAt, this.#deps.now())) {
      return { url: this.#audioSrc, outOfBvx: false };
    }
    const fresh = await this.#deps.freshAddress(this.#o.songId, this.#o.demo);
    if (fresh && 'url' in fresh) {
      this.#audioSrc = fresh.url;
      this.#expiresAt = fresh.expiresAt ?? null;
      return { url: fresh.url, outOfBvx: false };
    }
    return { url: this.#audioSrc, outOfBvx: !!fresh?.outOfBvx };
  }

  async #resolveAddress(): Promise<string | null> {
    return (await this.#address()).url;
  }

  #refused(): void {
    this.loading = false;
    this.outOfBvx = true;
  }

  #freshElement(url: string | null): void {
    this.#dropElement();
    const element = this.#deps.createAudio();
    element.preload = 'auto';
    const controller = new AbortController();
    const options = { signal: controller.signal };
    element.addEventListener('ended', () => this.#ended(), options);
    element.addEventListener('canplay', () => this.#metadata(true), options);
    // The length can come after the metadata, and in WebKitGTK without a further "durationchange"
    // (a file read whole before its parser has measured it): any of these may be the first to see it.
    for (const type of LENGTH_EVENTS) {
      element.addEventListener(type, () => this.#metadata(false), options);
    }
    element.addEventListener('timeupdate', () => this.#timeUpdate(), options);
    element.addEventListener('error', () => void this.#failed(), options);
    this.#audio = element;
    this.#detach = controller;
    this.#applyVolume();
    if (url) {
      element.src = url;
      element.load();
    }
  }

  #dropElement(): void {
    this.#stopLengthWait();
    const element = this.#audio;
    if (!element) return;
    this.#detach?.abort();
    this.#detach = null;
    this.#audio = null;
    this.playing = false;
    element.pause();
    element.removeAttribute('src');
    element.load();
  }

  #applyVolume(): void {
    if (this.#audio) this.#audio.volume = get(volume);
  }

  #lengthKnown(element: HTMLAudioElement): void {
    const length = knownLength(element);
    if (length !== null) this.duration = length;
  }

  /**
   * The first event that knows the track's length starts the sample's random point. WebKitGTK can
   * report a length of 0 up to and including "canplay" and learn the real one a moment later without
   * telling: a player that can play without a length looks again for a while, and only then starts
   * its sample at 0.
   */
  #metadata(canPlay: boolean): void {
    const element = this.#audio;
    if (!element) return;
    this.#lengthKnown(element);
    if (!this.loading) return;
    if (this.duration !== null) this.#begin(element);
    else if (canPlay) this.#awaitLength(element);
  }

  #awaitLength(element: HTMLAudioElement): void {
    if (this.#lengthWait) return;
    let looks = 0;
    this.#lengthWait = setInterval(() => {
      looks += 1;
      this.#lengthKnown(element);
      if (this.duration !== null || looks * LENGTH_POLL_MS >= LENGTH_WAIT_MS) this.#begin(element);
    }, LENGTH_POLL_MS);
  }

  #stopLengthWait(): void {
    if (this.#lengthWait) clearInterval(this.#lengthWait);
    this.#lengthWait = null;
  }

  #begin(element: HTMLAudioElement): void {
    this.#stopLengthWait();
    if (!this.loading || element !== this.#audio) return;
    this.loading = false;
    const duration = this.duration ?? 0;
    this.#applyVolume();
    const recovery = this.#recovery;
    if (recovery) {
      // A replaced element goes on where the failed one stopped.
      this.#recovery = null;
      if (recovery.position > 0) element.currentTime = recovery.position;
      if (recovery.wasPlaying) {
        void this.#startPlayback('Could not resume voting audio after URL refresh:');
      }
      return;
    }
    const sample = this.#o.sampleLength;
    let state = this.state;
    if (state && !state.initialized) {
      const randomStart = this.#deps.random() * Math.max(0, duration - sample);
      this.#write((s) => {
        s.randomStart = randomStart;
        s.stopTime = randomStart + sample;
        s.initialized = true;
      });
      state = this.state;
    }
    if (!state) return;
    const position = bothSamplesHeard(this.#card()) ? 0 : state.randomStart;
    element.currentTime = position;
    const timeLeft = Math.max(0, state.stopTime - position);
    this.#write((s) => {
      s.timeDisplay.timeLeft = timeLeft;
    });
    if (!state.sample_was_listened) this.#remainingMs = timeLeft * 1000;
  }

  // --- play, pause and the sample countdown -------------------------------------------------

  readonly toggle = throttle(
    () => {
      if (this.loading || this.#destroyed) return;
      if (this.playing) this.pause();
      else if (!this.state?.button.disabled) void this.play();
    },
    TOGGLE_WAIT_MS,
    { leading: true, trailing: true },
  );

  async play(): Promise<void> {
    const element = this.#audio;
    if (!element || this.loading) return;
    if (this.#restartFromZero) {
      this.#restartFromZero = false;
      element.currentTime = 0;
    }
    await this.#startPlayback('Could not play voting audio:');
  }

  async #startPlayback(refusal: string): Promise<void> {
    const element = this.#audio;
    if (!element) return;
    const generation = this.#generation;
    try {
      await element.play();
    } catch (failure) {
      console.error(refusal, failure);
      return;
    }
    if (generation !== this.#generation || element !== this.#audio) return;
    this.playing = true;
    this.#write((s) => {
      s.button.text = 'PAUSE';
    });
    this.#o.onPlay?.(this.side);
    if (this.inSamplePhase && !this.state?.sample_was_listened) this.#startCountdown();
  }

  pause(): void {
    this.#audio?.pause();
    const wasPlaying = this.playing;
    this.playing = false;
    this.#stopCountdown();
    if (wasPlaying) {
      this.#write((s) => {
        s.button.text = 'PLAY';
      });
    }
  }

  /** The other player started: this one falls silent. */
  otherStarted(side: Side | 'none'): void {
    if (side !== 'none' && side !== this.side && this.playing) this.pause();
  }

  #startCountdown(): void {
    this.#stopCountdown();
    const sample = this.#o.sampleLength;
    const from = this.#remainingMs ?? (this.state?.timeDisplay.timeLeft ?? 0) * 1000;
    this.#countdownFrom = from;
    this.#countdownStart = this.#deps.now();
    const interval = setInterval(() => {
      const left = this.#leftMs() / 1000;
      this.#remainingMs = left * 1000;
      this.#write((s) => {
        s.timeDisplay.timeLeft = left;
        if (!s.sample_was_listened) s.slider.currentValue = ((sample - left) / sample) * 100;
      });
    }, COUNTDOWN_TICK_MS);
    const timeout = setTimeout(() => this.#sampleEnded(), from);
    this.#countdown = { timeout, interval };
  }

  #leftMs(): number {
    return Math.max(0, this.#countdownFrom - (this.#deps.now() - this.#countdownStart));
  }

  // The countdown runs on wall-clock time while the player plays, whatever the audio does; a pause
  // keeps what is left for the next play.
  #stopCountdown(): void {
    if (!this.#countdown) return;
    clearTimeout(this.#countdown.timeout);
    clearInterval(this.#countdown.interval);
    this.#countdown = null;
    this.#remainingMs = this.#leftMs();
  }

  #sampleEnded(): void {
    this.#stopCountdown();
    this.#remainingMs = 0;
    this.#audio?.pause();
    this.playing = false;
    this.#write((s) => {
      s.button.disabled = true;
      s.button.text = 'PLAY';
      s.slider.currentValue = 100;
      s.timeDisplay.timeLeft = 0;
      s.sample_was_listened = true;
    });
  }

  #ended(): void {
    // A sample that outruns a short track only pauses its countdown; the next play starts at 0.
    this.pause();
    this.#restartFromZero = true;
  }

  #checkUnlock(): void {
    if (this.#unlocked || !this.#unlockable || this.#destroyed) return;
    if (!bothSamplesHeard(this.#card())) return;
    this.#unlocked = true;
    this.#stopCountdown();
    this.#remainingMs = null;
    this.#restartFromZero = false;
    if (this.#audio) {
      // A length the element learnt without an event is shown with the full track.
      this.#lengthKnown(this.#audio);
      this.#audio.currentTime = 0;
    }
    // The whole file is wanted now, not just the sample's pieces.
    const file = this.#torrent ? findAudioFile(this.#torrent) : undefined;
    file?.select();
    this.#write((s) => {
      s.slider.disabled = false;
      s.slider.currentValue = 0;
      s.button.disabled = false;
      s.button.text = 'PLAY';
    });
  }

  // --- the full track ---------------------------------------------------------------------

  #timeUpdate(): void {
    const element = this.#audio;
    if (!element || this.inSamplePhase || this.seeking) return;
    const duration = element.duration;
    if (!Number.isFinite(duration) || duration <= 0) return;
    const percent = (element.currentTime / duration) * 100;
    this.#write((s) => {
      s.slider.currentValue = percent;
    });
  }

  /** A seek to a percentage of the track; ignored in the sample phase. */
  seekTo(percent: number): void {
    const element = this.#audio;
    if (!element || this.inSamplePhase) return;
    const clamped = Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 0));
    this.#write((s) => {
      s.slider.currentValue = clamped;
    });
    const duration = element.duration;
    if (Number.isFinite(duration) && duration > 0) element.currentTime = (duration * clamped) / 100;
    this.#restartFromZero = false;
  }

  readonly seekThrottled = throttle((percent: number) => this.seekTo(percent), SEEK_WAIT_MS, {
    leading: true,
    trailing: true,
  });

  /** A press on the waveform: seeks in the full-track phase and starts a paused track. */
  pressAt(percent: number): void {
    if (this.inSamplePhase) return;
    this.seekTo(percent);
    if (!this.playing) void this.play();
  }

  // --- audio errors -----------------------------------------------------------------------

  async #failed(): Promise<void> {
    this.#errors += 1;
    if (this.#errors > 1) {
      this.loading = false;
      return;
    }
    const position = this.#audio?.currentTime ?? 0;
    const wasPlaying = this.playing;
    this.pause();
    this.loading = true;
    const generation = this.#generation;
    const fresh = await this.#deps.freshAddress(this.#o.songId, this.#o.demo);
    if (generation !== this.#generation || this.#destroyed) return;
    if (fresh && 'url' in fresh) {
      this.#audioSrc = fresh.url;
      this.#expiresAt = fresh.expiresAt ?? null;
      this.#recovery = { position, wasPlaying };
      this.#freshElement(fresh.url);
    } else if (fresh?.outOfBvx) {
      this.#dropElement();
      this.#refused();
    } else if (this.#swarmPossible()) {
      this.#freshElement(null);
      void this.#swarm.playFromSwarm(this.#o.songId, generation);
    } else {
      this.loading = false;
    }
  }

  #swarmPlayer(): SwarmPlayer {
    return {
      audioElement: () => this.#audio,
      generation: () => this.#generation,
      resolveAddress: () => this.#resolveAddress(),
      torrentUrlOf: () => null,
      ready: (generation) => {
        if (generation === this.#generation) this.#metadata(true);
      },
      applyVolume: () => this.#applyVolume(),
      setLoading: (loading) => {
        this.loading = loading;
      },
      setBuffered: () => {},
      currentTorrent: () => this.#torrent,
      setCurrentTorrent: (torrent) => {
        this.#torrent = torrent;
      },
    };
  }

  // --- teardown ---------------------------------------------------------------------------

  destroy(): void {
    if (this.#destroyed) return;
    this.#stopCountdown();
    this.#generation += 1;
    this.toggle.cancel();
    this.seekThrottled.cancel();
    for (const unsubscribe of this.#unsubscribe.splice(0)) unsubscribe();
    this.#dropElement();
    this.#destroyed = true;
  }
}
