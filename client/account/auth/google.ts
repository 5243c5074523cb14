import { get } from 'svelte/store';
import { BASE_URL } from '$core/api/makeRequest';
import type { User } from '$core/session/authApi';
import { trackEvent } from '$core/shell/analytics';
import { shellReferralPrompt } from './referralPrompt';

export { shellReferralPrompt };

const MARKER = 'bvx_google_auth';
export const CALLBACK_PATH = '/auth/google/callback';

/**
 * Hands the whole client over to the service's Google sign-in. The origin is named explicitly: the
 * desktop window sends no Referer, so the service could not otherwise tell where to come back to.
 */
export function startGoogleSignIn(
  event: 'ClickLogin' | 'CompleteRegistration',
  referralCode = '',
  navigate: (url: string) => void = (url) => window.location.assign(url),
): void {
  try {
    localStorage.setItem(MARKER, '1');
  } catch {
    // without storage the pick-up simply does not happen
  }
  trackEvent(event);
  let query = `?origin=${encodeURIComponent(window.location.origin)}`;
  if (referralCode) query += `&ref=${encodeURIComponent(referralCode)}`;
  navigate(`${BASE_URL}/auth/google${query}`);
}

function createdAtMs(createdAt: string | undefined): number {
  if (!createdAt) return NaN;
  // A time without a zone is the service's UTC.
  const zoned = /([zZ]|[+-]\d\d:?\d\d)$/.test(createdAt) ? createdAt : `${createdAt}Z`;
  return Date.parse(zoned);
}

/**
 * The shell's pick-up after its first session check: a Google sign-in started here is reported, and a
 * brand-new account gets the referral prompt, unless the return screen is already showing its own.
 */
export function pickUpGoogleSignIn(
  user: User,
  now = Date.now(),
  path = window.location.pathname,
): void {
  let marker: string | null = null;
  try {
    marker = localStorage.getItem(MARKER);
    if (marker === '1') localStorage.removeItem(MARKER);
  } catch {
    return;
  }
  if (marker !== '1') return;
  const created = createdAtMs(user.created_at);
  if (Number.isFinite(created) && now - created < 60_000) {
    trackEvent('CompleteRegistration');
    if (path !== CALLBACK_PATH && !get(shellReferralPrompt)) shellReferralPrompt.set(true);
  } else {
    trackEvent('ClickLogin');
  }
}
