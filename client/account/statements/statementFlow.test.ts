import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { RequestResult } from '$core/api/makeRequest';
import { createStatementFlow, rangeProblem } from './statementFlow';
import type { OrderAnswer, PollAnswer, Statement } from './statementsApi';

const statement = (from: string, to: string): Statement => ({
  from_date: from,
  to_date: to,
  html: `<p>${from}..${to}</p>`,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

function setup(
  order: (from: string, to: string) => Promise<RequestResult<OrderAnswer>>,
  poll: (from: string, to: string) => Promise<RequestResult<PollAnswer>>,
  limit?: number,
) {
  const ready = vi.fn();
  const failed = vi.fn();
  const pollSpy = vi.fn(poll);
  const flow = createStatementFlow({ order, poll: pollSpy, ready, failed, limit });
  return { flow, ready, failed, poll: pollSpy };
}

const producing = async (): Promise<RequestResult<OrderAnswer>> => ({
  data: { statement_exists: false },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ordering a statement', () => {
  test('an existing statement is shown at once, without polling', async () => {
    const existing = statement('2026-01-01', '2026-02-01');
    const { flow, ready, poll } = setup(
      async () => ({ data: { statement_exists: true, statement: existing } }),
      async () => ({ data: { status: 'PENDING' } }),
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(ready).toHaveBeenCalledWith(existing);
    expect(poll).not.toHaveBeenCalled();
  });

  test('a statement that needs three polls is shown 15 seconds after the order', async () => {
    const produced = statement('2026-01-01', '2026-02-01');
    let polls = 0;
    const { flow, ready, poll } = setup(producing, async () =>
      ++polls < 3
        ? { data: { status: 'PENDING' } }
        : { data: { status: 'READY', statement: produced } },
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(14_999);
    expect(ready).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ready).toHaveBeenCalledWith(produced);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(poll).toHaveBeenCalledTimes(3);
  });

  test.each([
    ['an order refused', async () => ({ error: { status: 400, body: {} } }) as const],
    [
      'an order that cannot reach the service',
      async (): Promise<never> => {
        throw new TypeError('network');
      },
    ],
  ])('%s fails the request', async (_name, order) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { flow, failed, poll } = setup(order, async () => ({ data: { status: 'READY' } }));
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(failed).toHaveBeenCalledTimes(1);
    expect(poll).not.toHaveBeenCalled();
  });
});

test.each([
  ['', '2026-02-01', 'Please fill in both start and end dates.'],
  ['2026-02-01', '2026-02-01', 'Start date must be before end date.'],
  ['1969-12-31', '2026-02-01', 'Statements cover dates from 1 January 1970 on.'],
  ['1970-01-01', '2026-02-01', null],
])('the range %s to %s: %s', (start, end, problem) => {
  expect(rangeProblem(start, end)).toBe(problem);
});

test("a refused order passes on the service's reason", async () => {
  const { flow, failed } = setup(
    async () => ({
      error: { status: 400, body: { detail: 'A statement covers full days before today only.' } },
    }),
    async () => ({ data: { status: 'READY' } }),
  );
  await flow.order('2026-01-01', '2099-02-01');
  expect(failed).toHaveBeenCalledWith('A statement covers full days before today only.');
});

describe('polling', () => {
  test.each([
    ['FAILED', { data: { status: 'FAILED' } }],
    ['a 404 refusal', { error: { status: 404, body: {} } }],
    ['a 403 refusal', { error: { status: 403, body: {} } }],
  ])('%s stops polling and fails', async (_name, answer) => {
    const { flow, failed, poll } = setup(
      producing,
      async () => answer as RequestResult<PollAnswer>,
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(1);
    expect(failed).toHaveBeenCalledTimes(1);
  });

  test('server errors, 429 and exceptions keep polling, up to the limit', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: Array<() => Promise<RequestResult<PollAnswer>>> = [
      async () => ({ error: { status: 500, body: {} } }),
      async () => ({ error: { status: 429, body: {} } }),
      async () => {
        throw new TypeError('network');
      },
    ];
    let call = 0;
    const { flow, failed, poll } = setup(
      producing,
      () => (answers[call++] ?? (async () => ({ data: { status: 'PENDING' } })))(),
      5,
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(24_999);
    expect(failed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(poll).toHaveBeenCalledTimes(5);
    expect(failed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(5);
  });

  test('a slow poll is never overlapped by the next one', async () => {
    const first = deferred<RequestResult<PollAnswer>>();
    const answers = [first.promise];
    const { flow, poll } = setup(
      producing,
      () => answers.shift() ?? Promise.resolve({ data: { status: 'PENDING' } }),
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(poll).toHaveBeenCalledTimes(1);
    first.resolve({ data: { status: 'PENDING' } });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(poll).toHaveBeenCalledTimes(2);
  });

  test('a second order drops the answers of the first and leaves only its own poll', async () => {
    const firstPoll = deferred<RequestResult<PollAnswer>>();
    const second = statement('2026-03-01', '2026-04-01');
    const { flow, ready, failed, poll } = setup(producing, (from) =>
      from === '2026-01-01'
        ? firstPoll.promise
        : Promise.resolve({ data: { status: 'READY', statement: second } }),
    );
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(poll).toHaveBeenCalledTimes(1);
    await flow.order('2026-03-01', '2026-04-01');
    firstPoll.resolve({
      data: { status: 'READY', statement: statement('2026-01-01', '2026-02-01') },
    });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(ready).toHaveBeenCalledWith(second);
    expect(poll.mock.calls.map(([from]) => from)).toEqual(['2026-01-01', '2026-03-01']);
    expect(failed).not.toHaveBeenCalled();
  });

  test('the answer to an earlier order that arrives late is dropped', async () => {
    const firstOrder = deferred<RequestResult<OrderAnswer>>();
    const later = statement('2026-03-01', '2026-04-01');
    const { flow, ready } = setup(
      (from) =>
        from === '2026-01-01'
          ? firstOrder.promise
          : Promise.resolve({ data: { statement_exists: true, statement: later } }),
      async () => ({ data: { status: 'PENDING' } }),
    );
    const pending = flow.order('2026-01-01', '2026-02-01');
    await flow.order('2026-03-01', '2026-04-01');
    firstOrder.resolve({
      data: { statement_exists: true, statement: statement('2026-01-01', '2026-02-01') },
    });
    await pending;
    expect(ready.mock.calls).toEqual([[later]]);
  });

  test('leaving the screen stops polling, and an answer on its way is dropped', async () => {
    const inFlight = deferred<RequestResult<PollAnswer>>();
    const { flow, ready, poll } = setup(producing, () => inFlight.promise);
    await flow.order('2026-01-01', '2026-02-01');
    await vi.advanceTimersByTimeAsync(5_000);
    flow.stop();
    inFlight.resolve({
      data: { status: 'READY', statement: statement('2026-01-01', '2026-02-01') },
    });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(1);
    expect(ready).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
