import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_DEV_MOCK: 'false' },
}));

type Module = typeof import('./userStore');
let mod: Module;
let fetchMock: ReturnType<typeof vi.fn>;
type Reply = { status: number; body: unknown } | Error | (() => Promise<Response>);
let replies: Record<string, Reply[]>;

const ALICE = { user_id: 1, username: 'alice', sessions: [{ id: 7, current: true }, { id: 8 }] };

function reply(path: string, ...answers: Reply[]) {
  (replies[path] ??= []).push(...answers);
}

function calls(path: string) {
  return fetchMock.mock.calls.filter(([url]) => url === `http://svc.test/v1${path}`);
}

beforeEach(async () => {
  vi.resetModules();
  replies = {};
  fetchMock = vi.fn(async (url: string) => {
    const path = url.replace('http://svc.test/v1', '');
    const next = replies[path]?.shift();
    if (!next) throw new Error(`unexpected call ${path}`);
    if (next instanceof Error) throw next;
    if (typeof next === 'function') return next();
    return new Response(JSON.stringify(next.body), { status: next.status });
  });
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  mod = await import('./userStore');
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function signIn() {
  mod.userStore.set({ user: ALICE, jwt: 'old' });
}

describe('checkSession', () => {
  test('a refresh and a check set the new user and token; refresh carries cookies and no body', async () => {
    reply('/auth/refresh', { status: 200, body: { access_token: ['new', 'ignored'] } });
    reply('/auth/check-session', { status: 200, body: { user: ALICE } });
    const outcome = await mod.userStore.checkSession();
    expect(outcome).toEqual({ user: ALICE, jwt: 'new' });
    expect(get(mod.userStore)).toEqual({ user: ALICE, jwt: 'new' });
    const [, refreshInit] = calls('/auth/refresh')[0]!;
    expect(refreshInit).toMatchObject({ method: 'POST', credentials: 'include' });
    expect(refreshInit.body).toBeUndefined();
    const [, checkInit] = calls('/auth/check-session')[0]!;
    expect(checkInit.headers.Authorization).toBe('Bearer new');
  });

  test.each([
    ['refresh', 401],
    ['refresh', 403],
    ['check', 401],
    ['check', 403],
  ])('%s answering %i ends the session', async (step, status) => {
    signIn();
    if (step === 'refresh') {
      reply('/auth/refresh', { status, body: { detail: 'no' } });
    } else {
      reply('/auth/refresh', { status: 200, body: { access_token: ['new'] } });
      reply('/auth/check-session', { status, body: { detail: 'no' } });
    }
    const outcome = await mod.userStore.checkSession();
    expect(outcome).toEqual({ user: null, jwt: null, authExpired: true, status });
    expect(get(mod.userStore)).toEqual({ user: null, jwt: null });
  });

  test.each([
    ['refresh answers 500', () => reply('/auth/refresh', { status: 500, body: {} }), 500],
    [
      'check answers 502',
      () => {
        reply('/auth/refresh', { status: 200, body: { access_token: ['new'] } });
        reply('/auth/check-session', { status: 502, body: {} });
      },
      502,
    ],
    [
      'the service is unreachable',
      () => reply('/auth/refresh', new TypeError('Failed to fetch')),
      undefined,
    ],
    [
      'the body is not JSON',
      () => reply('/auth/refresh', async () => new Response('<html>', { status: 200 })),
      undefined,
    ],
  ])('%s: a temporary error keeps the session', async (_name, arrange, status) => {
    signIn();
    arrange();
    const outcome = await mod.userStore.checkSession();
    expect(outcome).toEqual({
      user: ALICE,
      jwt: 'old',
      temporaryError: true,
      ...(status === undefined ? {} : { status }),
    });
    expect(get(mod.userStore)).toEqual({ user: ALICE, jwt: 'old' });
  });

  test('concurrent checks share one refresh and each checks with the new token; the next check refreshes again', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    reply('/auth/refresh', async () => {
      await gate;
      return new Response(JSON.stringify({ access_token: ['shared'] }), { status: 200 });
    });
    reply(
      '/auth/check-session',
      { status: 200, body: { user: ALICE } },
      { status: 200, body: { user: ALICE } },
    );
    const both = Promise.all([mod.userStore.checkSession(), mod.userStore.checkSession()]);
    release();
    const outcomes = await both;
    expect(outcomes.map((o) => o.jwt)).toEqual(['shared', 'shared']);
    expect(calls('/auth/refresh')).toHaveLength(1);
    expect(calls('/auth/check-session')).toHaveLength(2);

    reply('/auth/refresh', new TypeError('down'));
    await mod.userStore.checkSession();
    expect(calls('/auth/refresh')).toHaveLength(2);
  });

  test('a failed shared refresh is forgotten, so the next check tries again', async () => {
    reply('/auth/refresh', new TypeError('down'));
    await mod.userStore.checkSession();
    reply('/auth/refresh', { status: 200, body: { access_token: ['t'] } });
    reply('/auth/check-session', { status: 200, body: { user: ALICE } });
    expect((await mod.userStore.checkSession()).user).toEqual(ALICE);
  });
});

describe('login', () => {
  test('success stores the user and the first access token; the call carries cookies', async () => {
    reply('/auth/login', {
      status: 200,
      body: { signin_data: { access_token: ['a1'] }, user: ALICE },
    });
    const result = await mod.userStore.login(' Bob@x.io ', ' pw ');
    expect(result.data).toBeDefined();
    expect(get(mod.userStore)).toEqual({ user: ALICE, jwt: 'a1' });
    const [, init] = calls('/auth/login')[0]!;
    expect(init.credentials).toBe('include');
    expect(JSON.parse(init.body)).toEqual({ email: ' Bob@x.io ', password: ' pw ' });
  });

  test('an error result leaves the store as it was; a transport failure propagates', async () => {
    signIn();
    reply('/auth/login', { status: 401, body: { detail: 'bad' } });
    expect((await mod.userStore.login('a', 'b')).error?.status).toBe(401);
    expect(get(mod.userStore).jwt).toBe('old');
    reply('/auth/login', new TypeError('down'));
    await expect(mod.userStore.login('a', 'b')).rejects.toThrow('down');
    expect(get(mod.userStore).jwt).toBe('old');
  });
});

describe('logout', () => {
  test('revokes the current session entry and clears the store', async () => {
    signIn();
    reply('/auth/revoke-token', { status: 200, body: { ok: true } });
    await mod.userStore.logout();
    const [, init] = calls('/auth/revoke-token')[0]!;
    expect(JSON.parse(init.body)).toEqual({ session_id: 7 });
    expect(init.headers.Authorization).toBe('Bearer old');
    expect(get(mod.userStore)).toEqual({ user: null, jwt: null });
  });

  test('without a current entry the id is left out; a refusal keeps the user signed in', async () => {
    mod.userStore.set({ user: { user_id: 1, sessions: [{ id: 3 }] }, jwt: 'old' });
    reply('/auth/revoke-token', { status: 422, body: { detail: 'missing' } });
    await mod.userStore.logout();
    expect(JSON.parse(calls('/auth/revoke-token')[0]![1].body)).toEqual({});
    expect(get(mod.userStore).jwt).toBe('old');
  });

  test('nobody signed in: clears without calling the service', async () => {
    await mod.userStore.logout();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(get(mod.userStore)).toEqual({ user: null, jwt: null });
  });
});

test('register sends exactly the eight fields through the public request', async () => {
  reply('/auth/register', { status: 200, body: {} });
  const fields = {
    email: 'a@b.io',
    password: 'P',
    username: 'u',
    first_name: 'F',
    last_name: 'L',
    gender: 'PRIVATE',
    day_of_birth: '2000-01-02',
    referral_code: '',
  };
  await mod.userStore.register({ ...fields, extra: 1 } as typeof fields);
  const [, init] = calls('/auth/register')[0]!;
  expect(JSON.parse(init.body)).toEqual(fields);
  expect(init.headers.Authorization).toBeUndefined();
  expect(get(mod.userStore).user).toBeNull();
});

describe('a request answered 401', () => {
  async function balance(token: string) {
    const { authRequest } = await import('$core/api/makeRequest');
    return authRequest(token, '/user/balance');
  }

  function headersOf(path: string) {
    return calls(path).map(([, init]) => init.headers.Authorization);
  }

  test('refreshes once, keeps the user with the new token and retries with it', async () => {
    signIn();
    reply('/user/balance', { status: 401, body: { detail: 'expired' } });
    reply('/auth/refresh', { status: 200, body: { access_token: ['new'] } });
    reply('/user/balance', { status: 200, body: { balance: '1' } });
    expect(await balance('old')).toEqual({ data: { balance: '1' } });
    expect(headersOf('/user/balance')).toEqual(['Bearer old', 'Bearer new']);
    expect(get(mod.userStore)).toEqual({ user: ALICE, jwt: 'new' });
  });

  test('concurrent rejections share one refresh; a token renewed meanwhile is used without one', async () => {
    signIn();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    reply(
      '/user/balance',
      { status: 401, body: {} },
      { status: 401, body: {} },
      { status: 200, body: { n: 1 } },
      { status: 200, body: { n: 2 } },
    );
    reply('/auth/refresh', async () => {
      await gate;
      return new Response(JSON.stringify({ access_token: ['new'] }), { status: 200 });
    });
    const both = Promise.all([balance('old'), balance('old')]);
    await vi.waitFor(() => expect(calls('/auth/refresh')).toHaveLength(1));
    release();
    expect((await both).map((r) => r.data)).toEqual([{ n: 1 }, { n: 2 }]);

    // A caller still holding the replaced token just takes the current one.
    reply('/user/balance', { status: 401, body: {} }, { status: 200, body: { n: 3 } });
    expect((await balance('old')).data).toEqual({ n: 3 });
    expect(calls('/auth/refresh')).toHaveLength(1);
    expect(headersOf('/user/balance').slice(-1)).toEqual(['Bearer new']);
  });

  test.each([
    ['the refresh ends the session', () => reply('/auth/refresh', { status: 401, body: {} })],
    ['the refresh fails on the network', () => reply('/auth/refresh', new TypeError('down'))],
    ['the refresh answers 500', () => reply('/auth/refresh', { status: 500, body: {} })],
    [
      'the retry is refused too',
      () => {
        reply('/auth/refresh', { status: 200, body: { access_token: ['new'] } });
        reply('/user/balance', { status: 401, body: { detail: 'again' } });
      },
    ],
  ])('%s: the error comes back and the user stays signed in', async (_name, arrange) => {
    signIn();
    reply('/user/balance', { status: 401, body: { detail: 'expired' } });
    arrange();
    const result = await balance('old');
    expect(result.error?.status).toBe(401);
    expect(calls('/auth/refresh')).toHaveLength(1);
    expect(calls('/user/balance').length).toBeLessThanOrEqual(2);
    expect(get(mod.userStore).user).toEqual(ALICE);
  });

  test('signed out, or with an empty token: no refresh', async () => {
    reply('/user/balance', { status: 401, body: {} }, { status: 401, body: {} });
    expect((await balance('stale')).error?.status).toBe(401);
    signIn();
    expect((await balance('')).error?.status).toBe(401);
    expect(calls('/auth/refresh')).toHaveLength(0);
  });
});
