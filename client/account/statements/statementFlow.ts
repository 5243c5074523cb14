import type { RequestResult } from '$core/api/makeRequest';
import { errorMessage } from '$core/api/errorMessage';
import type { OrderAnswer, PollAnswer, Statement } from './statementsApi';

export const POLL_INTERVAL_MS = 5000;
/** Ten minutes of polling; a statement that takes longer is treated as failed. */
export const POLL_LIMIT = 120;

export interface StatementFlowDeps {
  order(from: string, to: string): Promise<RequestResult<OrderAnswer>>;
  poll(from: string, to: string): Promise<RequestResult<PollAnswer>>;
  /** The statement of the latest order is there. */
  ready(statement: Statement): void;
  /** The latest order failed, was refused (with the service's reason when it gave one), or took too long. */
  failed(reason?: string): void;
  interval?: number;
  limit?: number;
}

/** The first day a statement can cover: the service keeps no dates before it. */
export const FIRST_STATEMENT_DAY = '1970-01-01';

/** Why a range of "YYYY-MM-DD" dates cannot be ordered, or null when it can. */
export function rangeProblem(start: string, end: string): string | null {
  if (!start || !end) return 'Please fill in both start and end dates.';
  if (start >= end) return 'Start date must be before end date.';
  if (start < FIRST_STATEMENT_DAY) return 'Statements cover dates from 1 January 1970 on.';
  return null;
}

/** A refusal that asking again will not change (429 only asks us to slow down). */
function isRefusal(status: number): boolean {
  return status >= 400 && status < 500 && status !== 429;
}

/**
 * Orders a statement and polls until it is produced. Each order starts a new generation: answers of
 * an older order, whether to the order itself or to one of its polls, are dropped. A poll is sent
 * only after the previous one has been answered, so at most one is ever in flight.
 */
export function createStatementFlow(deps: StatementFlowDeps) {
  const interval = deps.interval ?? POLL_INTERVAL_MS;
  const limit = deps.limit ?? POLL_LIMIT;
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;

  function stop(): void {
    generation++;
    clearTimeout(timer);
    timer = undefined;
  }

  function schedule(mine: number, from: string, to: string, polls: number): void {
    timer = setTimeout(() => void pollOnce(mine, from, to, polls + 1), interval);
  }

  async function pollOnce(mine: number, from: string, to: string, polls: number): Promise<void> {
    timer = undefined;
    let result: RequestResult<PollAnswer> | undefined;
    try {
      result = await deps.poll(from, to);
    } catch (failure) {
      console.error('Error polling statement', failure);
    }
    if (mine !== generation) return;
    if (result?.error && isRefusal(result.error.status)) {
      generation++;
      deps.failed(errorMessage(result.error.body) || undefined);
      return;
    }
    const status = result?.data?.status;
    if (status === 'READY' && result?.data?.statement) {
      generation++;
      deps.ready(result.data.statement);
      return;
    }
    if (status === 'FAILED' || polls >= limit) {
      generation++;
      deps.failed();
      return;
    }
    schedule(mine, from, to, polls);
  }

  async function order(from: string, to: string): Promise<void> {
    stop();
    const mine = generation;
    let result: RequestResult<OrderAnswer>;
    try {
      result = await deps.order(from, to);
    } catch (failure) {
      console.error('Error generating statement', failure);
      if (mine === generation) deps.failed();
      return;
    }
    if (mine !== generation) return;
    if (result.error) {
      deps.failed(errorMessage(result.error.body) || undefined);
      return;
    }
    if (result.data.statement_exists && result.data.statement) {
      deps.ready(result.data.statement);
      return;
    }
    schedule(mine, from, to, 0);
  }

  return { order, stop };
}
