import debounce from 'lodash-es/debounce';
import type { Choice } from '../stores/explorerStore';

export const DECISION_WAIT_MS = 500;

export interface Decision {
  index: number;
  matchId: string;
  choice: Choice;
}

/**
 * One decision per match: the vote controls and the draw control of a card share one debounce (the
 * last activation within the wait is the one sent), and a card whose decision is on its way or was
 * accepted takes no other. `send` resolves true when the decision was accepted, false when it may be
 * tried again.
 */
export function createDecider(send: (decision: Decision) => Promise<boolean>) {
  let pending: Decision | null = null;
  const settled = new Set<string>();
  const inFlight = new Set<string>();

  const fire = debounce(() => {
    const decision = pending;
    pending = null;
    if (!decision || settled.has(decision.matchId) || inFlight.has(decision.matchId)) return;
    inFlight.add(decision.matchId);
    void send(decision)
      .then((accepted) => {
        if (accepted) settled.add(decision.matchId);
      })
      .catch(() => {})
      .finally(() => inFlight.delete(decision.matchId));
  }, DECISION_WAIT_MS);

  return {
    decide(decision: Decision): void {
      if (settled.has(decision.matchId) || inFlight.has(decision.matchId)) return;
      // A decision for another card replaces one that was waiting: only the card on screen counts.
      pending = decision;
      fire();
    },
    busy(matchId: string | null): boolean {
      return matchId !== null && (inFlight.has(matchId) || settled.has(matchId));
    },
    cancel(): void {
      pending = null;
      fire.cancel();
    },
  };
}

export type Decider = ReturnType<typeof createDecider>;
