import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const { userStore } = await import('$core/session/userStore');
const { toasts, clearToasts } = await import('$core/toast/toastStore');
const { default: TwoFactorAuth } = await import('./TwoFactorAuth.svelte');

type Answer = Response | (() => Response | Promise<Response>);
const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

/** The service at the fetch boundary: one answer per path, recorded calls with their bodies. */
function serve(answers: Record<string, Answer>) {
  const calls: { path: string; body: unknown }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const path = String(input).replace('http://svc.test/v1', '');
      calls.push({ path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
      const answer = answers[path];
      if (!answer) return json({ detail: 'Not found' }, 404);
      return typeof answer === 'function' ? answer() : answer.clone();
    }),
  );
  return calls;
}

const created = json({ secret_key: 'JBSWY3DPEHPK3PXP', recovery_codes: [' c0de-1 ', 'c0de-2'] });

async function enableWith(code: string) {
  await fireEvent.input(screen.getByPlaceholderText('Insert OTP code'), {
    target: { value: code },
  });
  await fireEvent.click(screen.getByRole('button', { name: 'Enable 2FA' }));
}

beforeEach(() => {
  userStore.set({
    user: { user_id: 1, username: 'ann_01', is_twofactor_active: false },
    jwt: 'tok',
  });
  clearToasts();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

test('a new secret is drawn as a QR code and the backup codes are listed', async () => {
  const calls = serve({ '/twofactorauth/create': created });
  render(TwoFactorAuth, { props: { name_2fa: 'ann_01' } });
  const image = await screen.findByAltText('Authenticator QR code');
  expect(image.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
  expect(screen.getByRole('list', { name: 'Backup codes' })).toHaveTextContent('c0de-1');
  expect(calls.map((call) => call.path)).toEqual(['/twofactorauth/create']);
});

describe('activation', () => {
  test.each([
    [
      'a failure to reach the service says so, not that the code is wrong',
      () => {
        throw new TypeError('Failed to fetch');
      },
      'Could not reach the server. Please check your connection and try again.',
    ],
    ['a code the service does not accept', () => json({ success: false }), 'Invalid OTP code'],
  ])('%s', async (_name, answer, message) => {
    serve({ '/twofactorauth/create': created, '/twofactorauth/activate': answer });
    render(TwoFactorAuth);
    await screen.findByAltText('Authenticator QR code');
    await enableWith('123456');
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(get(userStore).user?.is_twofactor_active).toBe(false);
  });

  test('a refusal shows the service text as a toast', async () => {
    serve({
      '/twofactorauth/create': created,
      '/twofactorauth/activate': () => json({ detail: 'That code was already used.' }, 400),
    });
    render(TwoFactorAuth);
    await screen.findByAltText('Authenticator QR code');
    await enableWith('123456');
    await waitFor(() =>
      expect(get(toasts)[0]).toMatchObject({
        type: 'error',
        timeout: 5000,
        message: 'That code was already used.',
      }),
    );
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('success marks the session user and offers the way back', async () => {
    const calls = serve({
      '/twofactorauth/create': created,
      '/twofactorauth/activate': () => json({ success: true }),
    });
    const close = vi.fn();
    render(TwoFactorAuth, { props: { onclose_2fa: close } });
    await screen.findByAltText('Authenticator QR code');
    await enableWith(' 654321 ');
    expect(await screen.findByText('Successfully enabled 2FA!')).toBeInTheDocument();
    expect(calls.at(-1)).toEqual({ path: '/twofactorauth/activate', body: { otp_code: '654321' } });
    expect(get(userStore).user?.is_twofactor_active).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'Back to Account' }));
    expect(close).toHaveBeenCalledTimes(1);
  });
});

test('copying shows "Codes Copied!" for 2000 ms after the last copy', async () => {
  serve({ '/twofactorauth/create': created });
  const writeText = vi.fn(async () => {});
  vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
  render(TwoFactorAuth);
  await screen.findByAltText('Authenticator QR code');
  vi.useFakeTimers();
  try {
    await fireEvent.click(screen.getByRole('button', { name: 'Copy Codes' }));
    await vi.advanceTimersByTimeAsync(1500);
    await fireEvent.click(screen.getByRole('button', { name: 'Codes Copied!' }));
    await vi.advanceTimersByTimeAsync(1900);
    expect(screen.getByRole('button', { name: 'Codes Copied!' })).toBeInTheDocument();
    await vi.advanceTimersByTimeAsync(100);
    expect(screen.getByRole('button', { name: 'Copy Codes' })).toBeInTheDocument();
    expect(writeText).toHaveBeenCalledWith('c0de-1\nc0de-2');
  } finally {
    vi.useRealTimers();
  }
});
