import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { pickUpGoogleSignIn, shellReferralPrompt, startGoogleSignIn } from './google';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const NOW = Date.parse('2026-06-15T12:00:00Z');
let track: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  shellReferralPrompt.set(false);
  track = vi.fn();
  window.ttq = { track };
});
afterEach(() => {
  delete window.ttq;
});

test.each([
  ['30 s old, with zone', '2026-06-15T11:59:30Z', '/', true, 'CompleteRegistration'],
  ['30 s old, without zone (UTC)', '2026-06-15T11:59:30', '/', true, 'CompleteRegistration'],
  [
    'new, on the return screen',
    '2026-06-15T11:59:30Z',
    '/auth/google/callback',
    false,
    'CompleteRegistration',
  ],
  ['exactly 60 s old', '2026-06-15T11:59:00Z', '/', false, 'ClickLogin'],
  ['without created_at', undefined, '/', false, 'ClickLogin'],
])('%s: prompt %s, event %s', (_name, createdAt, path, prompt, event) => {
  localStorage.setItem('bvx_google_auth', '1');
  pickUpGoogleSignIn({ user_id: 1, created_at: createdAt }, NOW, path);
  expect(localStorage.getItem('bvx_google_auth')).toBeNull();
  expect(get(shellReferralPrompt)).toBe(prompt);
  expect(track).toHaveBeenCalledWith(event);
});

test('without the marker nothing happens', () => {
  pickUpGoogleSignIn({ user_id: 1, created_at: '2026-06-15T11:59:59Z' }, NOW, '/');
  expect(get(shellReferralPrompt)).toBe(false);
  expect(track).not.toHaveBeenCalled();
});

// The window's origin travels along: the desktop window sends no Referer, and without it the service
// would return to its own web copy instead of the window that started the sign-in.
test.each([
  ['from the sign-in screen', 'ClickLogin', '', ''],
  ['with a referral code', 'CompleteRegistration', 'A B&C', '&ref=A%20B%26C'],
] as const)('%s: hands over with the origin', (_name, event, code, refPart) => {
  const navigate = vi.fn();
  startGoogleSignIn(event, code, navigate);
  const origin = encodeURIComponent(window.location.origin);
  expect(navigate).toHaveBeenCalledExactlyOnceWith(
    `http://svc.test/v1/auth/google?origin=${origin}${refPart}`,
  );
  expect(localStorage.getItem('bvx_google_auth')).toBe('1');
  expect(track).toHaveBeenCalledWith(event);
});
