import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { createUpdateSocket, type SocketLike } from './updateSocket';

class FakeSocket implements SocketLike {
  onopen: SocketLike['onopen'] = null;
  onclose: SocketLike['onclose'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onerror: SocketLike['onerror'] = null;
  closed = false;
  constructor(public url: string) {}
  close() {
    if (this.closed) return;
    this.closed = true;
    this.onclose?.({ code: 1006 } as CloseEvent);
  }
  fail() {
    this.onerror?.(new Event('error'));
  }
}

let sockets: FakeSocket[];
let log: ReturnType<typeof vi.spyOn>;
let token: string;

function make(onMessage = vi.fn(), onAuthRejected?: () => Promise<boolean>) {
  return createUpdateSocket({
    url: () => `ws://svc.test/updates?token=${token}`,
    onMessage,
    onAuthRejected,
    create: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  sockets = [];
  token = 't1';
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

const last = () => sockets[sockets.length - 1]!;

test('five retries 2 s apart, then slower ones up to a minute apart; each retry takes the current token', () => {
  const socket = make();
  socket.start();
  expect(sockets).toHaveLength(1);
  for (let attempt = 1; attempt <= 5; attempt++) {
    token = `t${attempt + 1}`;
    last().fail();
    vi.advanceTimersByTime(1999);
    expect(sockets).toHaveLength(attempt);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(attempt + 1);
    expect(last().url).toBe(`ws://svc.test/updates?token=t${attempt + 1}`);
  }
  expect(log).toHaveBeenCalledWith('Retrying connection in', 2, 'seconds...');
  for (const seconds of [4, 8, 16, 32, 60, 60]) {
    last().close();
    if (seconds === 4)
      expect(log).toHaveBeenCalledWith(expect.stringMatching(/^Max retries reached\./));
    expect(log).toHaveBeenLastCalledWith('Retrying connection in', seconds, 'seconds...');
    const before = sockets.length;
    vi.advanceTimersByTime(seconds * 1000 - 1);
    expect(sockets).toHaveLength(before);
    vi.advanceTimersByTime(1);
    expect(sockets).toHaveLength(before + 1);
  }
  // An open resets to the quick retries; a stop ends a slow wait as well.
  last().onopen?.(new Event('open'));
  last().close();
  vi.advanceTimersByTime(2000);
  expect(sockets).toHaveLength(13);
  for (let i = 0; i < 6; i++) {
    last().close();
    vi.advanceTimersByTime(2000);
  }
  socket.stop();
  vi.advanceTimersByTime(600_000);
  expect(sockets).toHaveLength(18);
});

test('a successful open resets the retry count', () => {
  make().start();
  for (let i = 0; i < 4; i++) {
    last().close();
    vi.advanceTimersByTime(2000);
  }
  last().onopen?.(new Event('open'));
  for (let i = 0; i < 5; i++) {
    last().close();
    vi.advanceTimersByTime(2000);
  }
  expect(sockets).toHaveLength(10);
  last().close();
  vi.advanceTimersByTime(2000);
  expect(sockets).toHaveLength(10);
});

test('stop closes without reconnecting, also during a pending retry; messages pass through as text', () => {
  const onMessage = vi.fn();
  const socket = make(onMessage);
  socket.start();
  last().onmessage?.({ data: '{"event":"balance"}' } as MessageEvent);
  expect(onMessage).toHaveBeenCalledWith('{"event":"balance"}');
  socket.stop();
  expect(sockets[0]!.closed).toBe(true);
  vi.advanceTimersByTime(10_000);
  expect(sockets).toHaveLength(1);

  socket.start();
  last().close();
  socket.stop();
  vi.advanceTimersByTime(10_000);
  expect(sockets).toHaveLength(2);
});

test('a close for a bad token renews it first, then reconnects with the new one or stops for good', async () => {
  let verdict = true;
  const onAuthRejected = vi.fn(async () => {
    token = 'renewed';
    return verdict;
  });
  make(vi.fn(), onAuthRejected).start();
  // The service accepts and then closes with 1008; that open is no success.
  for (let round = 1; round <= 6; round++) {
    last().onopen?.(new Event('open'));
    last().onclose?.({ code: 1008 } as CloseEvent);
    await vi.advanceTimersByTimeAsync(2000);
  }
  expect(onAuthRejected).toHaveBeenCalledTimes(6);
  expect(sockets).toHaveLength(6);
  expect(last().url).toBe('ws://svc.test/updates?token=renewed');
  await vi.advanceTimersByTimeAsync(2000);
  expect(sockets).toHaveLength(7);

  verdict = false;
  last().onclose?.({ code: 1008 } as CloseEvent);
  await vi.advanceTimersByTimeAsync(600_000);
  expect(sockets).toHaveLength(7);
});
