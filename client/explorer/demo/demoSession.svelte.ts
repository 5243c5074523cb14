import { derived, get, type Readable } from 'svelte/store';
import { configText } from '$core/config/config';
import { enjoyerApi } from '$listening/api/enjoyerApi';
import { reportSessionView, reportVote } from '../session/analytics';
import { createDecider, type Decision } from '../session/decider';
import {
  appendCard,
  cards,
  currentCardIndex,
  resetExplorer,
  setFirstCard,
  updateCard,
  type CardFields,
  type Side,
} from '../stores/explorerStore';

export interface DemoMatch {
  matchId: string;
  trackA: string;
  trackB: string;
  /** Seconds of each sample in this match. */
  sample: number;
}

/** The tracks the service signs for visitors, unless the deployment names its own. */
const DEFAULT_DEMO_TRACKS = 't001,t002,t003,t004,t005,t006,t007,t008';

/**
 * The four fixed matches of the demo, from PUBLIC_APP_EXPLORER_DEMO_TRACKS: eight track identifiers
 * separated by commas, two per match in order.
 */
export function demoMatches(setting = configText('PUBLIC_APP_EXPLORER_DEMO_TRACKS')): DemoMatch[] {
  let ids = (setting ?? '')
    .split(',')
    .map((id) => id.trim())
    .filter(Boolean);
  if (ids.length < 8) ids = DEFAULT_DEMO_TRACKS.split(',');
  return [0, 1, 2, 3].map((n) => ({
    matchId: `demo-match-${n + 1}`,
    trackA: ids[2 * n]!,
    trackB: ids[2 * n + 1]!,
    sample: n === 0 ? 6 : 12,
  }));
}

export interface DemoDeps {
  demoUrl: (trackId: string) => ReturnType<typeof enjoyerApi.generateListeningUrlDemo>;
  matches: DemoMatch[];
}

export const defaultDemoDeps = (): DemoDeps => ({
  demoUrl: enjoyerApi.generateListeningUrlDemo,
  matches: demoMatches(),
});

/** The signed-out visitor's four matches, whose votes never leave the device. */
export class DemoSession {
  matchNumber = $state(1);
  rewards = $state(0);
  votes = $state(0);
  loading = $state(true);
  invitation = $state(false);

  readonly matches: DemoMatch[];
  /** The current demo match's sample length, which each player takes when it is created. */
  readonly sampleDuration: Readable<number>;
  #deps: DemoDeps;
  #generation = 0;
  #decider = createDecider((decision) => Promise.resolve(this.#decided(decision)));

  constructor(deps: Partial<DemoDeps> = {}) {
    this.#deps = { ...defaultDemoDeps(), ...deps };
    this.matches = this.#deps.matches;
    this.sampleDuration = derived([cards, currentCardIndex], ([list, index]) => {
      const id = list[index]?.match_id;
      return this.matches.find((match) => match.matchId === id)?.sample ?? this.matches[0]!.sample;
    });
  }

  async start(): Promise<void> {
    const generation = ++this.#generation;
    this.#decider.cancel();
    reportSessionView();
    resetExplorer();
    this.invitation = false;
    this.matchNumber = 1;
    this.rewards = 0;
    this.votes = 0;
    this.loading = true;
    const fields = await this.#load(this.matches[0]!);
    if (generation !== this.#generation) return;
    if (fields) setFirstCard(fields);
    this.loading = false;
  }

  stop(): void {
    this.#generation += 1;
    this.#decider.cancel();
  }

  async #load(match: DemoMatch): Promise<CardFields | null> {
    try {
      const [a, b] = await Promise.all([
        this.#deps.demoUrl(match.trackA),
        this.#deps.demoUrl(match.trackB),
      ]);
      if (!a.data?.url || !b.data?.url) return null;
      return {
        trackA: match.trackA,
        trackB: match.trackB,
        matchId: match.matchId,
        urlA: a.data.url,
        urlB: b.data.url,
      };
    } catch {
      return null;
    }
  }

  vote(side: Side): void {
    const index = get(currentCardIndex);
    const card = get(cards)[index];
    if (!card?.match_id || card.voted) return;
    this.#decider.decide({ index, matchId: card.match_id, choice: side });
  }

  #decided({ index, matchId, choice }: Decision): boolean {
    let first = false;
    updateCard(index, matchId, (card) => {
      card.voted_for = choice;
      first = !card.voted;
      card.voted = true;
    });
    if (!first) return true;
    this.rewards += 1;
    this.votes += 1;
    reportVote();
    const at = this.matches.findIndex((match) => match.matchId === matchId);
    if (at >= this.matches.length - 1) {
      this.invitation = true;
    } else {
      void this.#next();
    }
    return true;
  }

  /** The demo match after the last one in the card memory, appended once its addresses are in. */
  async #next(): Promise<void> {
    const generation = this.#generation;
    const last = get(cards).at(-1)?.match_id;
    const next = this.matches[this.matches.findIndex((match) => match.matchId === last) + 1];
    if (!next) return;
    this.matchNumber += 1;
    const fields = await this.#load(next);
    if (generation !== this.#generation || !fields) return;
    appendCard(fields);
  }

  /** "LOGIN TO EARN": the invitation at once. */
  invite(): void {
    this.invitation = true;
  }

  /**
   * Escape on the invitation: opened by "LOGIN TO EARN" it only goes away; at the end of the demo
   * there is no match left to go back to, so it starts over as "VOTE AGAIN" does.
   */
  dismiss(): Promise<void> | void {
    if (this.votes >= this.matches.length) return this.again();
    this.invitation = false;
  }

  /** "VOTE AGAIN": back to the first demo match with nothing earned. */
  again(): Promise<void> {
    return this.start();
  }
}
