import { get } from 'svelte/store';
import { userStore } from '$core/session/userStore';
import { enjoyerApi } from '$listening/api/enjoyerApi';
import { explorerApi, type MatchData } from '../api/explorerApi';
import { rewardUnits, voteRefusalText } from '../format';
import {
  appendCard,
  cards,
  currentCardIndex,
  incrementTokens,
  setFirstCard,
  updateCard,
  type CardFields,
  type Choice,
  type Side,
} from '../stores/explorerStore';
import { reportSessionView, reportVote } from './analytics';
import { createDecider, type Decision } from './decider';
import { voteTokens, type VoteTokens } from './voteToken';

export interface SessionDeps {
  api: Pick<typeof explorerApi, 'initMatch' | 'nextMatch' | 'vote' | 'skip'>;
  listeningUrl: (
    token: string,
    trackId: string,
  ) => ReturnType<typeof enjoyerApi.generateListeningUrl>;
  token: () => string;
  voteTokens: VoteTokens;
}

export const defaultSessionDeps: SessionDeps = {
  api: explorerApi,
  listeningUrl: enjoyerApi.generateListeningUrl,
  token: () => get(userStore).jwt ?? '',
  voteTokens,
};

// One session at a time for the whole client: an answer is used only while the session that asked
// for it is still the newest one, so a match that arrives after a return to the tags, a sign-out or
// a new start never enters the session on screen.
let newestSession = 0;

/** The life of a signed-in explorer's matches: fetches, votes and draws, skips and the counts. */
export class MatchSession {
  loading = $state(true);
  matchNumber = $state(1);
  votes = $state(0);
  /** A skip was refused for lack of balance; the screen shows the insufficient-balance dialog. */
  insufficientBalance = $state(false);
  /**
   * The service would not sign the match's addresses for lack of balance (a match that came without
   * its own): the screen says so instead of loading for ever.
   */
  addressRefused = $state(false);
  #deps: SessionDeps;
  #generation = 0;
  #tag = '';
  #fetching = false;
  #skipping = false;
  /**
   * Why the service refused a card's vote (too soon after the match, too many votes): said under that
   * card's match, which stays open, until its next try.
   */
  #refusal = $state<{ matchId: string; message: string } | null>(null);
  #decider = createDecider((decision) => this.#sendDecision(decision));

  constructor(deps: Partial<SessionDeps> = {}) {
    this.#deps = { ...defaultSessionDeps, ...deps };
  }

  #current(generation: number): boolean {
    return generation === this.#generation && generation === newestSession;
  }

  /** Starts a session for a tag name, empty for all tags. The screen has reset the explorer before. */
  async start(tag: string): Promise<void> {
    const generation = (this.#generation = ++newestSession);
    this.#tag = tag;
    this.#fetching = false;
    this.#skipping = false;
    this.#decider.cancel();
    reportSessionView();
    this.#deps.voteTokens.prepare();
    this.loading = true;
    this.matchNumber = 1;
    this.votes = 0;
    this.insufficientBalance = false;
    this.addressRefused = false;
    this.#refusal = null;
    let fields: CardFields | null = null;
    try {
      const result = await this.#deps.api.initMatch(this.#deps.token(), tag);
      if (!this.#current(generation) || result.error) return;
      fields = await this.#withUrls(result.data, generation);
    } catch {
      // logged by the request layer; the placeholders stay
      return;
    }
    if (!fields || !this.#current(generation)) return;
    setFirstCard(fields);
    this.loading = false;
  }

  /** Ends the session: nothing it asked for is used any more. */
  stop(): void {
    this.#decider.cancel();
    if (this.#generation === newestSession) newestSession += 1;
    this.#generation = -1;
  }

  async #withUrls(match: MatchData, generation: number): Promise<CardFields | null> {
    const a = await this.#sampleAddress(match.track_a_id, match.track_a_url, match, generation);
    if (!a) return null;
    const b = await this.#sampleAddress(match.track_b_id, match.track_b_url, match, generation);
    if (!b) return null;
    return {
      trackA: match.track_a_id,
      trackB: match.track_b_id,
      matchId: match.match_id,
      titleA: match.track_a_title ?? '',
      titleB: match.track_b_title ?? '',
      urlA: a.url,
      urlB: b.url,
      expiresA: a.expiresAt,
      expiresB: b.expiresAt,
    };
  }

  /**
   * The address the match came with, or else one asked of the service. The match's own is used
   * even when it is near its expiry: the player renews it, and falls back to it when it cannot.
   */
  async #sampleAddress(
    trackId: string,
    signed: string | null | undefined,
    match: MatchData,
    generation: number,
  ): Promise<{ url: string; expiresAt: string | null } | null> {
    if (signed) return { url: signed, expiresAt: match.urls_expire_at ?? null };
    const result = await this.#deps.listeningUrl(this.#deps.token(), trackId);
    if (!this.#current(generation)) return null;
    if (result.error?.status === 402) this.addressRefused = true;
    return result.data?.url ? { url: result.data.url, expiresAt: null } : null;
  }

  /** The next match, after a vote or when moving on from the newest card. */
  async fetchNext(): Promise<void> {
    if (this.#fetching) return;
    const generation = this.#generation;
    this.#fetching = true;
    this.loading = true;
    try {
      const result = await this.#deps.api.nextMatch(this.#deps.token(), this.#tag);
      if (!this.#current(generation) || result.error) return;
      const fields = await this.#withUrls(result.data, generation);
      if (!fields || !this.#current(generation)) return;
      appendCard(fields);
      this.addressRefused = false;
      this.matchNumber += 1;
    } catch (failure) {
      console.error('Failed to fetch new match:', failure);
    } finally {
      if (this.#current(generation)) {
        this.loading = false;
        this.#fetching = false;
      }
    }
  }

  /** The skip control: pays for an unheard match once, then moves on. */
  async skip(): Promise<void> {
    if (this.#skipping || this.#fetching) return;
    const generation = this.#generation;
    const index = get(currentCardIndex);
    const card = get(cards)[index];
    if (!card) return;
    if (!card.voted && !card.skipped && card.match_id) {
      this.#skipping = true;
      const matchId = card.match_id;
      let result;
      try {
        result = await this.#deps.api.skip(this.#deps.token(), matchId);
      } catch {
        if (this.#current(generation)) this.#skipping = false;
        return;
      }
      if (!this.#current(generation)) return;
      this.#skipping = false;
      if (result.error) {
        if (result.error.status === 402) this.insufficientBalance = true;
        return;
      }
      // Paid: a second press after a failed fetch only moves on.
      updateCard(index, matchId, (skipped) => {
        skipped.skipped = true;
      });
    }
    if (get(currentCardIndex) === get(cards).length - 1) {
      await this.fetchNext();
    } else {
      currentCardIndex.update((i) => i + 1);
      this.matchNumber += 1;
    }
  }

  vote(side: Side): void {
    this.#decide(side);
  }

  draw(): void {
    this.#decide('draw');
  }

  /** The refusal of this card's latest vote, if the service gave one. */
  refusalOf(matchId: string | null): string {
    return matchId !== null && this.#refusal?.matchId === matchId ? this.#refusal.message : '';
  }

  /** Whether the current card's decision is on its way or made. */
  deciding(matchId: string | null): boolean {
    return this.#decider.busy(matchId);
  }

  #decide(choice: Choice): void {
    const index = get(currentCardIndex);
    const card = get(cards)[index];
    if (!card?.match_id || card.voted) return;
    this.#decider.decide({ index, matchId: card.match_id, choice });
  }

  async #sendDecision({ index, matchId, choice }: Decision): Promise<boolean> {
    const generation = this.#generation;
    const card = get(cards)[index];
    if (!this.#current(generation) || card?.match_id !== matchId || card.voted) return false;
    // Tokens are single-use and short-lived: every vote gets its own, and none is sent empty.
    const recaptchaToken = await this.#deps.voteTokens.fresh();
    if (!this.#current(generation) || !recaptchaToken) return false;
    const winnerTrackId =
      choice === 'top' ? card.song_a_id : choice === 'bottom' ? card.song_b_id : null;
    if (this.#refusal?.matchId === matchId) this.#refusal = null;
    let result;
    try {
      result = await this.#deps.api.vote(this.#deps.token(), {
        recaptchaToken,
        matchId,
        winnerTrackId,
      });
    } catch (failure) {
      console.error(choice === 'draw' ? 'Draw vote error:' : 'Vote error:', failure);
      return false;
    }
    if (!this.#current(generation)) return false;
    if (result.error) {
      // The match stays open and its controls usable: the person votes again once allowed.
      this.#refusal = { matchId, message: voteRefusalText(result.error) };
      return false;
    }
    let first = false;
    updateCard(index, matchId, (voted) => {
      voted.voted_for = choice;
      first = !voted.voted;
      voted.voted = true;
    });
    if (!first) return true;
    incrementTokens(rewardUnits(result.data.reward) ?? 0n);
    reportVote();
    this.votes += 1;
    void this.fetchNext();
    return true;
  }
}
