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

function make(onMessage = vi.fn()) {
  return createUpdateSocket({
    url: () => `ws://svc.test/updates?token=${token}`,
    onMessage,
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

test('five retries 2 s apart, then it gives up; each retry takes the current token', () => {
  make().start();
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
  last().close();
  vi.advanceTimersByTime(60_000);
  expect(sockets).toHaveLength(6);
  expect(log).toHaveBeenCalledWith('Retrying connection in', 2, 'seconds...');
  expect(log).toHaveBeenLastCalledWith('Max retries reached. No further attempts will be made.');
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
