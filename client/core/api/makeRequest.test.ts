import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({
  env: {
    PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1',
    PUBLIC_RECAPTCHA_SCRIPT_URL: 'http://svc.test/recaptcha/api.js',
  },
}));

type Module = typeof import('./makeRequest');
let api: Module;
let fetchMock: ReturnType<typeof vi.fn>;

function respond(status: number, text: string) {
  fetchMock.mockResolvedValueOnce(new Response(status === 204 ? null : text, { status }));
}

function sent(call = 0): { url: string; init: RequestInit & { headers: Record<string, string> } } {
  const [url, init] = fetchMock.mock.calls[call] as [
    string,
    RequestInit & { headers: Record<string, string> },
  ];
  return { url, init };
}

beforeEach(async () => {
  vi.resetModules();
  document.head.innerHTML = '';
  delete window.grecaptcha;
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  api = await import('./makeRequest');
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('authenticated request', () => {
  test('sends the bearer token, serialises an object body once and returns data', async () => {
    respond(200, '{"ok":1}');
    const result = await api.authRequest('tok', '/user/balance?x=1', 'POST', { a: 1 });
    expect(result).toEqual({ data: { ok: 1 } });
    const { url, init } = sent();
    expect(url).toBe('http://svc.test/v1/user/balance?x=1');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({
      'Content-Type': 'application/json',
      Authorization: 'Bearer tok',
    });
    expect(init.body).toBe('{"a":1}');
    expect(init.credentials).toBeUndefined();
  });

  test('an empty token sends no Authorization header and returns the error result', async () => {
    respond(401, '{"detail":"Not authenticated"}');
    const result = await api.authRequest('', '/auth/check-session');
    expect(result).toEqual({ error: { status: 401, body: { detail: 'Not authenticated' } } });
    expect(sent().init.headers.Authorization).toBeUndefined();
    expect(sent().init.method).toBe('GET');
  });

  test.each([
    ['a text body is sent unchanged', '{"raw":true}', '{"raw":true}'],
    ['no body sends none, even for POST', undefined, undefined],
    ['null sends none', null, undefined],
  ])('%s', async (_name, body, expected) => {
    respond(200, '{}');
    await api.authRequest('t', '/p', 'POST', body);
    expect(sent().init.body).toBe(expected);
  });

  test.each([
    ['a 204 with no body', 204, ''],
    ['an empty 200', 200, ''],
    ['a non-JSON failure page', 502, '<html>Bad gateway</html>'],
  ])('%s raises and logs "Failed to reach server:"', async (_name, status, text) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    respond(status, text);
    await expect(api.authRequest('t', '/p')).rejects.toThrow();
    expect(log).toHaveBeenCalledWith('Failed to reach server:', expect.anything());
  });

  test('a network failure is logged and raised unchanged', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new TypeError('Failed to fetch');
    fetchMock.mockRejectedValueOnce(failure);
    await expect(api.publicRequest('/p')).rejects.toBe(failure);
    expect(log).toHaveBeenCalledWith('Failed to reach server:', failure);
  });

  test('a reCAPTCHA option given to the authenticated request is ignored', async () => {
    respond(200, '{}');
    await api.authRequest(
      't',
      '/p',
      'POST',
      { a: 1 },
      { recaptcha: { siteKey: 'k', action: 'x' } },
    );
    expect(document.head.querySelector('script')).toBeNull();
    expect(sent().init.headers['X-Recaptcha-Token']).toBeUndefined();
  });
});

describe('public request with reCAPTCHA', () => {
  function installRecaptcha() {
    const execute = vi.fn(
      async (_key: string, { action }: { action: string }) => `token-for-${action}`,
    );
    window.grecaptcha = { ready: (cb) => cb(), execute };
    return execute;
  }

  test('header mode adds the two headers; the body is untouched', async () => {
    installRecaptcha();
    respond(200, '{}');
    await api.publicRequest(
      '/support',
      'POST',
      { m: 'hi' },
      {
        recaptcha: { siteKey: 'site key', action: 'send_support_message' },
      },
    );
    const { init } = sent();
    expect(init.headers['X-Recaptcha-Token']).toBe('token-for-send_support_message');
    expect(init.headers['X-Recaptcha-Action']).toBe('send_support_message');
    expect(init.headers.Authorization).toBeUndefined();
    expect(init.body).toBe('{"m":"hi"}');
    const script = document.head.querySelector<HTMLScriptElement>('script[data-recaptcha="true"]');
    expect(script?.src).toBe('http://svc.test/recaptcha/api.js?render=site%20key');
    expect(script?.async).toBe(true);
    expect(script?.defer).toBe(true);
  });

  test.each([
    ['a JSON text is parsed and merged', '{"a":1}', { a: 1 }],
    ['an object is merged', { b: 2 }, { b: 2 }],
    ['no body contributes nothing', undefined, {}],
    ['unparsable text contributes nothing', 'not json', {}],
    ['an array contributes nothing', [1, 2], {}],
  ])('body mode: %s', async (_name, body, fields) => {
    installRecaptcha();
    respond(200, '{}');
    await api.publicRequest('/p', 'POST', body, {
      recaptcha: { siteKey: 'k', action: 'act', mode: 'body' },
    });
    expect(JSON.parse(sent().init.body as string)).toEqual({
      ...fields,
      recaptchaToken: 'token-for-act',
      recaptchaAction: 'act',
    });
    expect(sent().init.headers['X-Recaptcha-Token']).toBeUndefined();
  });

  test('concurrent first uses insert one script and share the load', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame'] });
    fetchMock.mockImplementation(async () => new Response('{}', { status: 200 }));
    const option = { recaptcha: { siteKey: 'k1', action: 'a' } };
    const first = api.publicRequest('/p', 'POST', {}, option);
    const second = api.publicRequest(
      '/p',
      'POST',
      {},
      { recaptcha: { siteKey: 'k2', action: 'b' } },
    );
    vi.advanceTimersToNextFrame();
    installRecaptcha();
    vi.advanceTimersToNextFrame();
    await Promise.all([first, second]);
    expect(document.head.querySelectorAll('script[data-recaptcha]')).toHaveLength(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  test('a script already marked data-recaptcha is not added again', async () => {
    const existing = document.createElement('script');
    existing.dataset.recaptcha = 'true';
    document.head.appendChild(existing);
    installRecaptcha();
    respond(200, '{}');
    await api.publicRequest('/p', 'GET', undefined, { recaptcha: { siteKey: 'k', action: 'a' } });
    expect(document.head.querySelectorAll('script')).toHaveLength(1);
  });

  test('a failed load fails this and every later call, sending nothing', async () => {
    const option = { recaptcha: { siteKey: 'k', action: 'a' } };
    const first = api.publicRequest('/p', 'POST', {}, option);
    document.head.querySelector('script')!.dispatchEvent(new Event('error'));
    await expect(first).rejects.toThrow('Failed to load reCAPTCHA');
    installRecaptcha();
    await expect(api.publicRequest('/p', 'POST', {}, option)).rejects.toThrow(
      'Failed to load reCAPTCHA',
    );
    expect(fetchMock).not.toHaveBeenCalled();
    expect(document.head.querySelectorAll('script')).toHaveLength(1);
  });
});

describe('service reachability', () => {
  test('a request that cannot be sent marks the service unreachable until the next answer', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: boolean[] = [];
    const stop = api.serviceReachable.subscribe((value) => seen.push(value));

    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(api.authRequest('t', '/tracks/search?q=a')).rejects.toThrow('Failed to fetch');
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(api.publicRequest('/health')).rejects.toThrow('Failed to fetch');
    // Any answer, a failure status or a body that is not JSON included, means the service is there.
    respond(502, '<html>Bad gateway</html>');
    await expect(api.publicRequest('/health')).rejects.toThrow();
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(api.publicRequest('/health')).rejects.toThrow();
    respond(404, '{"detail":"Not found"}');
    await api.authRequest('t', '/tracks/x');
    stop();

    expect(seen).toEqual([true, false, true, false, true]);
  });

  test('an answer whose body is cut off on the way counts as unreachable; one that is not JSON does not', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen: boolean[] = [];
    const stop = api.serviceReachable.subscribe((value) => seen.push(value));
    const cut = new ReadableStream({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"tracks":[{"id":'));
        controller.error(new TypeError('network error'));
      },
    });
    fetchMock.mockResolvedValueOnce(new Response(cut, { status: 200 }));
    await expect(api.authRequest('t', '/tracks/?search=a')).rejects.toThrow('network error');
    respond(200, '{"tracks":[{"id":');
    await expect(api.authRequest('t', '/tracks/?search=a')).rejects.toThrow(SyntaxError);
    stop();

    expect(seen).toEqual([true, false, true]);
  });
});
