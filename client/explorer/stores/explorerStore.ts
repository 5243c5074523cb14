import { get, writable } from 'svelte/store';
import cloneDeep from 'lodash-es/cloneDeep';
import { configNumber } from '$core/config/config';

export type Side = 'top' | 'bottom';
export type Choice = Side | 'draw';

export interface PlayerState {
  side: Side;
  /** Progress in percent; `disabled` while the sample phase forbids seeking. */
  slider: { disabled: boolean; currentValue: number };
  button: { disabled: boolean; text: 'PLAY' | 'PAUSE' };
  timeDisplay: { timeLeft: number };
  randomStart: number;
  stopTime: number;
  initialized: boolean;
  sample_was_listened: boolean;
}

export interface MatchCard {
  playerStates: Record<Side, PlayerState>;
  voted: boolean;
  /** A skip of this match was accepted: a second press must not pay again. */
  skipped: boolean;
  song_a_id: string | null;
  song_b_id: string | null;
  match_id: string | null;
  voted_for: Choice | 'none';
  urls: [string, string] | null;
  /** The expiry of each of `urls`, null where none was given. */
  urls_expire_at: [string | null, string | null] | null;
  title_a: string;
  title_b: string;
}

function positive(value: number, fallback: number): number {
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

/** The match on screen plus this many minus one earlier ones are kept. */
export const CARD_MEMORY = Math.floor(positive(configNumber('PUBLIC_APP_EXPLORER_CARDMEMORY'), 10));

/** Seconds of each sample. */
export const sample_duration = positive(configNumber('PUBLIC_APP_EXPLORER_SAMPLEDURATION'), 5);

export function newPlayerState(side: Side): PlayerState {
  return {
    side,
    slider: { disabled: true, currentValue: 0 },
    button: { disabled: false, text: 'PLAY' },
    timeDisplay: { timeLeft: 0 },
    randomStart: 0,
    stopTime: 0,
    initialized: false,
    sample_was_listened: false,
  };
}

export interface CardFields {
  trackA: string;
  trackB: string;
  matchId: string;
  titleA?: string;
  titleB?: string;
  urlA: string;
  urlB: string;
  expiresA?: string | null;
  expiresB?: string | null;
}

function newCard(fields?: CardFields): MatchCard {
  return {
    playerStates: { top: newPlayerState('top'), bottom: newPlayerState('bottom') },
    voted: false,
    skipped: false,
    song_a_id: fields?.trackA ?? null,
    song_b_id: fields?.trackB ?? null,
    match_id: fields?.matchId ?? null,
    voted_for: 'none',
    urls: fields ? [fields.urlA, fields.urlB] : null,
    urls_expire_at: fields ? [fields.expiresA ?? null, fields.expiresB ?? null] : null,
    title_a: fields?.titleA ?? '',
    title_b: fields?.titleB ?? '',
  };
}

export const cards = writable<MatchCard[]>([newCard()]);
export const currentCardIndex = writable(0);
/** Rewards of the accepted votes of this session, in units of 10^-18 BVX. */
export const sessionTokens = writable(0n);
/** The reward shown before a vote; nothing follows the service's value yet. */
export const votingReward = writable('1.00');
/** Playback volume of both players, 0.1 to 1. */
export const volume = writable(0.5);

export const MIN_VOLUME = 0.1;
export const MAX_VOLUME = 1;

export function setVolume(value: number): void {
  if (!Number.isFinite(value)) return;
  volume.set(Math.min(MAX_VOLUME, Math.max(MIN_VOLUME, Math.round(value * 100) / 100)));
}

export function incrementTokens(units: bigint): void {
  sessionTokens.update((total) => total + units);
}

export function resetTokens(): void {
  sessionTokens.set(0n);
}

export function resetExplorer(): void {
  cards.set([newCard()]);
  resetTokens();
  currentCardIndex.set(0);
}

export function setFirstCard(fields: CardFields): void {
  cards.set([newCard(fields)]);
}

export function appendCard(fields: CardFields): void {
  const list = [...get(cards), newCard(fields)];
  if (list.length > CARD_MEMORY) {
    cards.set(list.slice(list.length - CARD_MEMORY));
  } else {
    cards.set(list);
    currentCardIndex.update((index) => index + 1);
  }
}

export function currentCard(): MatchCard | undefined {
  return get(cards)[get(currentCardIndex)];
}

/**
 * Changes the card at `index` only while it still holds `matchId`: a player or an answer that belongs
 * to a card the memory has since dropped or shifted must not write into its successor.
 */
export function updateCard(
  index: number,
  matchId: string | null,
  change: (card: MatchCard) => void,
): boolean {
  const list = get(cards);
  const card = list[index];
  if (!card || card.match_id !== matchId) return false;
  const copy = cloneDeep(card);
  change(copy);
  const next = [...list];
  next[index] = copy;
  cards.set(next);
  return true;
}

export function bothSamplesHeard(card: MatchCard | undefined): boolean {
  return (
    !!card?.playerStates.top.sample_was_listened && !!card.playerStates.bottom.sample_was_listened
  );
}
