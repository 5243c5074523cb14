import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: {
    PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1',
    PUBLIC_SERVER_WEBSOCKET: 'ws://svc.test',
    PUBLIC_DEV_MOCK: 'false',
    PUBLIC_PROD: 'false',
  },
}));

const ALICE = { user_id: 1, username: 'alice' };
const BOB = { user_id: 2, username: 'bob' };
let replies: Record<string, Array<{ status: number; body: unknown } | Error>>;
let fetchMock: ReturnType<typeof vi.fn>;
let sockets: Array<{ url: string; closed: boolean; close: () => void; onclose: unknown }>;
let navigate: ReturnType<typeof vi.fn>;
let shells: Array<{ destroy: () => void }>;

function reply(path: string, ...answers: Array<{ status: number; body: unknown } | Error>) {
  (replies[path] ??= []).push(...answers);
}

async function load(extra: { onSessionRestored?: (user: unknown) => void } = {}) {
  const controller = await import('./shellController');
  const session = await import('$core/session/userStore');
  const profile = await import('./profileStore');
  const notes = await import('$core/notifications/notificationStore');
  const shell = controller.createShellController({
    navigate,
    ...extra,
    createSocket: (url) => {
      const socket = {
        url,
        closed: false,
        onclose: null as null | ((e: unknown) => void),
        onopen: null,
        onmessage: null,
        onerror: null,
        close() {
          this.closed = true;
          this.onclose?.({});
        },
      };
      sockets.push(socket);
      return socket;
    },
  });
  shells.push(shell);
  return { controller, session, profile, notes, shell };
}

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  localStorage.clear();
  replies = {};
  sockets = [];
  shells = [];
  navigate = vi.fn();
  fetchMock = vi.fn(async (url: string) => {
    const next = replies[url.replace('http://svc.test/v1', '')]?.shift();
    if (!next) throw new TypeError(`unreachable ${url}`);
    if (next instanceof Error) throw next;
    return new Response(JSON.stringify(next.body), { status: next.status });
  });
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  // Each controller listens to the page's visibility and network events.
  for (const shell of shells) shell.destroy();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function restoreSession(user: object, token = 'tok') {
  reply('/auth/refresh', { status: 200, body: { access_token: [token] } });
  reply('/auth/check-session', { status: 200, body: { user } });
}

describe('start-up', () => {
  test('with a cookie: check state, pick-up, socket with the token, cached balance, then the served one', async () => {
    localStorage.setItem('bvx_balance_cache', '7000000000000000000');
    restoreSession(ALICE);
    reply('/user/balance', {
      status: 200,
      body: { balance: '9000000000000000000', blocked: true },
    });
    let releaseBalance!: () => void;
    const gate = new Promise<void>((resolve) => (releaseBalance = resolve));
    const original = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation(async (url: string, init: unknown) => {
      if (url.endsWith('/user/balance')) await gate;
      return original(url, init);
    });
    const onSessionRestored = vi.fn();
    const { session, profile, shell } = await load({ onSessionRestored });
    await shell.start();
    expect(get(session.sessionCheck)).toEqual({ checked: true, valid: true });
    expect(onSessionRestored).toHaveBeenCalledWith(ALICE);
    expect(sockets.map((s) => s.url)).toEqual(['ws://svc.test/updates?token=tok']);
    expect(get(profile.tokenBalance)).toBe('7000000000000000000');
    releaseBalance();
    await vi.waitFor(() => expect(get(profile.tokenBalance)).toBe('9000000000000000000'));
    expect(get(profile.blocked)).toBe(true);
    expect(localStorage.getItem('bvx_balance_cache')).toBe('9000000000000000000');
  });

  test('without a session: checked but not valid, no socket, no balance call, cache dropped', async () => {
    localStorage.setItem('bvx_balance_cache', '5');
    reply('/auth/refresh', { status: 401, body: { detail: 'no' } });
    const { session, shell } = await load();
    await shell.start();
    expect(get(session.sessionCheck)).toEqual({ checked: true, valid: false });
    expect(sockets).toHaveLength(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('bvx_balance_cache')).toBeNull();
  });

  test('a failed balance request keeps the cached value and the blocked flag', async () => {
    localStorage.setItem('bvx_balance_cache', '42');
    restoreSession(ALICE);
    reply('/user/balance', { status: 500, body: { detail: 'x' } });
    const { profile, shell } = await load();
    await shell.start();
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(3));
    await Promise.resolve();
    expect(get(profile.tokenBalance)).toBe('42');
    expect(get(profile.blocked)).toBe(false);
  });
});

test('sign-out stops the socket and forgets the balance; a later sign-in starts both again', async () => {
  restoreSession(ALICE);
  reply('/user/balance', { status: 200, body: { balance: '1' } });
  const { session, profile, shell } = await load();
  await shell.start();
  await vi.waitFor(() => expect(get(profile.tokenBalance)).toBe('1'));
  session.userStore.clearLocalAuth();
  expect(sockets[0]!.closed).toBe(true);
  expect(get(profile.tokenBalance)).toBeNull();
  expect(localStorage.getItem('bvx_balance_cache')).toBeNull();
  vi.advanceTimersByTime(20_000);
  expect(sockets).toHaveLength(1);

  reply('/user/balance', { status: 200, body: { balance: '2', blocked: false } });
  session.userStore.set({ user: BOB, jwt: 'bob-token' });
  expect(sockets[1]!.url).toBe('ws://svc.test/updates?token=bob-token');
  await vi.waitFor(() => expect(get(profile.tokenBalance)).toBe('2'));
});

test('periodic check: temporary errors are ignored; an expired outcome signs out, stops and goes to /login', async () => {
  restoreSession(ALICE);
  reply('/user/balance', { status: 200, body: { balance: '1' } });
  const { session, shell } = await load();
  await shell.start();
  reply('/auth/refresh', { status: 500, body: {} });
  await vi.advanceTimersByTimeAsync(300_000);
  expect(get(session.userStore).user).toEqual(ALICE);
  expect(navigate).not.toHaveBeenCalled();
  reply('/auth/refresh', { status: 401, body: {} });
  await vi.advanceTimersByTimeAsync(300_000);
  expect(get(session.userStore).user).toBeNull();
  expect(navigate).toHaveBeenCalledWith('/login');
  const calls = fetchMock.mock.calls.length;
  await vi.advanceTimersByTimeAsync(900_000);
  expect(fetchMock.mock.calls.length).toBe(calls);
});

test.each([
  ['{"event":"balance","data":{"balance":"5","blocked":true}}', '5', true, 0],
  [
    '{"event":"notification","data":[{"message":"a","is_read":false,"created_at":"x"}]}',
    null,
    false,
    1,
  ],
  ['{"event":"voting_reward","data":{"reward":3}}', null, false, 0],
])('update message %s', async (text, balance, isBlocked, notes) => {
  const { controller, profile, notes: n } = await load();
  controller.handleUpdateMessage(text);
  expect(get(profile.tokenBalance)).toBe(balance);
  expect(get(profile.blocked)).toBe(isBlocked);
  expect(get(n.notifications)).toHaveLength(notes);
  if (balance) expect(localStorage.getItem('bvx_balance_cache')).toBe(balance);
});

function setVisibility(state: DocumentVisibilityState) {
  vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(state);
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('waking up', () => {
  test.each([
    ['the page becomes visible', () => setVisibility('visible')],
    ['the network comes back', () => window.dispatchEvent(new Event('online'))],
  ])('%s: the token is renewed at once', async (_name, wake) => {
    restoreSession(ALICE, 'before-sleep');
    reply('/user/balance', { status: 200, body: { balance: '1' } });
    const { session, shell } = await load();
    await shell.start();
    setVisibility('hidden');
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(3);

    restoreSession(ALICE, 'after-sleep');
    wake();
    await vi.waitFor(() => expect(get(session.userStore).jwt).toBe('after-sleep'));
    shell.destroy();
    wake();
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(5);
  });

  test('an update socket closed for its token reconnects with a renewed one; a gone session signs out', async () => {
    restoreSession(ALICE, 'stale');
    reply('/user/balance', { status: 200, body: { balance: '1' } });
    const { session, shell } = await load();
    await shell.start();
    reply('/auth/refresh', { status: 200, body: { access_token: ['fresh'] } });
    (sockets[0]!.onclose as (e: unknown) => void)({ code: 1008 });
    await vi.advanceTimersByTimeAsync(2000);
    expect(sockets.map((s) => s.url)).toEqual([
      'ws://svc.test/updates?token=stale',
      'ws://svc.test/updates?token=fresh',
    ]);
    expect(get(session.userStore)).toEqual({ user: ALICE, jwt: 'fresh' });

    reply('/auth/refresh', { status: 401, body: {} });
    (sockets[1]!.onclose as (e: unknown) => void)({ code: 1008 });
    await vi.advanceTimersByTimeAsync(600_000);
    expect(get(session.userStore).user).toBeNull();
    expect(sockets).toHaveLength(2);
  });
});

describe('service unreachable at start', () => {
  test('the session check is repeated with a growing delay until the service answers', async () => {
    reply('/auth/refresh', new TypeError('down'));
    const onSessionRestored = vi.fn();
    const { session, shell } = await load({ onSessionRestored });
    await shell.start();
    expect(get(session.sessionCheck)).toEqual({ checked: true, valid: false });

    reply('/auth/refresh', new TypeError('down'), { status: 502, body: {} });
    await vi.advanceTimersByTimeAsync(2000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(3999);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(3);

    // The network comes back before the next wait is over.
    restoreSession(ALICE);
    reply('/user/balance', { status: 200, body: { balance: '3' } });
    window.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(get(session.sessionCheck).valid).toBe(true));
    expect(get(session.userStore).user).toEqual(ALICE);
    expect(onSessionRestored).toHaveBeenCalledWith(ALICE);
    expect(sockets).toHaveLength(1);
    const calls = fetchMock.mock.calls.length;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fetchMock.mock.calls.length).toBe(calls);
  });

  test.each([
    [
      'the service says there is no session',
      () => reply('/auth/refresh', { status: 401, body: {} }),
    ],
    ['the user signs in meanwhile', () => {}],
  ])('%s: retrying ends', async (name, arrange) => {
    reply('/auth/refresh', new TypeError('down'));
    const { session, shell } = await load();
    await shell.start();
    arrange();
    if (name.includes('signs in')) session.userStore.set({ user: BOB, jwt: 'bob' });
    reply('/user/balance', { status: 200, body: { balance: '2' } });
    // Short of the periodic check, which has its own refreshes.
    await vi.advanceTimersByTimeAsync(299_000);
    expect(fetchMock.mock.calls.filter(([url]) => url.endsWith('/auth/refresh'))).toHaveLength(
      name.includes('signs in') ? 1 : 2,
    );
  });
});

describe('service unreachable later', () => {
  test('it is probed after 2 s, then less often up to every 30 s, at once when back online, until it answers', async () => {
    restoreSession(ALICE);
    reply('/user/balance', { status: 200, body: { balance: '1' } });
    const { shell } = await load();
    await shell.start();
    const api = await import('$core/api/makeRequest');
    const probes = () => fetchMock.mock.calls.filter(([url]) => url.endsWith('/health')).length;

    // A screen's call fails on the network (no reply queued: the fake fetch rejects).
    await expect(api.authRequest('tok', '/tracks/search?q=a')).rejects.toThrow();
    expect(get(api.serviceReachable)).toBe(false);
    for (const [wait, expected] of [
      [1999, 0],
      [1, 1],
      [4000, 2],
      [8000, 3],
      [16_000, 4],
      [29_999, 4],
      [1, 5],
      [30_000, 6],
    ] as const) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(probes()).toBe(expected);
    }

    // The banner's Retry and the network coming back each probe at once.
    shell.retryNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(probes()).toBe(7);
    reply('/health', { status: 200, body: { status: 'ok' } });
    window.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(get(api.serviceReachable)).toBe(true));
    expect(probes()).toBe(8);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(probes()).toBe(8);

    // A later outage starts again from the short wait.
    await expect(api.authRequest('tok', '/tracks/search?q=b')).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(2000);
    expect(probes()).toBe(9);
  });
});
