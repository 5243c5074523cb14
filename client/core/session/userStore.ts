import { get, writable } from 'svelte/store';
import { setTokenRenewer, type RequestResult } from '$core/api/makeRequest';
import {
  authApi,
  type LoginData,
  type RefreshData,
  type RegisterFields,
  type User,
} from './authApi';

export interface Session {
  user: User | null;
  jwt: string | null;
}

export interface SessionCheckOutcome extends Session {
  authExpired?: true;
  temporaryError?: true;
  status?: number;
}

const SIGNED_OUT: Session = { user: null, jwt: null };

const session = writable<Session>(SIGNED_OUT);

// One refresh in flight at a time: concurrent checks wait for the same one.
let pendingRefresh: Promise<RequestResult<RefreshData>> | null = null;

function sharedRefresh(): Promise<RequestResult<RefreshData>> {
  pendingRefresh ??= authApi.refresh().finally(() => {
    pendingRefresh = null;
  });
  return pendingRefresh;
}

function isEnded(status: number): boolean {
  return status === 401 || status === 403;
}

function clearLocalAuth(): void {
  session.set({ user: null, jwt: null });
}

async function checkSession(): Promise<SessionCheckOutcome> {
  const previous = get(session);
  try {
    const refreshed = await sharedRefresh();
    if (refreshed.error) {
      const status = refreshed.error.status;
      if (isEnded(status)) {
        clearLocalAuth();
        return { user: null, jwt: null, authExpired: true, status };
      }
      return { ...previous, temporaryError: true, status };
    }
    const jwt = refreshed.data.access_token[0] ?? null;
    const checked = await authApi.checkSession(jwt ?? '');
    if (checked.error) {
      const status = checked.error.status;
      if (isEnded(status)) {
        clearLocalAuth();
        return { user: null, jwt: null, authExpired: true, status };
      }
      return { ...previous, temporaryError: true, status };
    }
    const user = checked.data.user ?? null;
    // A user without a token (or the reverse) is never stored.
    const next: Session = user && jwt ? { user, jwt } : { user: null, jwt: null };
    session.set(next);
    return { ...next };
  } catch (failure) {
    // A refresh that failed on the network is not a revoked grant: keep the session.
    console.error('Temporary session check failure:', failure);
    return { ...previous, temporaryError: true };
  }
}

/** What renewing a rejected access token gave: a usable token, a session that is gone, or neither. */
export type TokenRenewal = { jwt: string } | { ended: true } | { failed: true };

/**
 * Replaces a rejected access token through the shared refresh. A token already replaced since the
 * caller read it is answered with the current one, so late rejections cost no second refresh (the
 * service rotates the refresh credential, and a second concurrent refresh would end the session).
 * The store is only written with a new token for the same user; clearing it is the caller's choice.
 */
async function renewToken(rejected: string): Promise<TokenRenewal> {
  const { user, jwt } = get(session);
  if (!user || !jwt) return { failed: true };
  if (jwt !== rejected) return { jwt };
  try {
    const refreshed = await sharedRefresh();
    if (refreshed.error)
      return isEnded(refreshed.error.status) ? { ended: true } : { failed: true };
    const next = refreshed.data.access_token?.[0];
    if (!next) return { failed: true };
    const current = get(session);
    // Signed out, or someone else signed in, while the refresh was out: that token is not theirs.
    if (current.user?.user_id !== user.user_id) return { failed: true };
    if (current.jwt !== next) session.set({ user: current.user, jwt: next });
    return { jwt: next };
  } catch (failure) {
    // A refresh that failed on the network is not a revoked grant: keep the session.
    console.error('Token refresh failed:', failure);
    return { failed: true };
  }
}

setTokenRenewer(async (rejected) => {
  const renewal = await renewToken(rejected);
  return 'jwt' in renewal ? renewal.jwt : null;
});

async function login(email: string, password: string): Promise<RequestResult<LoginData>> {
  const result = await authApi.login(email, password);
  if (result.data) {
    const jwt = result.data.signin_data?.access_token?.[0];
    const user = result.data.user;
    if (user && jwt) session.set({ user, jwt });
  }
  return result;
}

async function logout(): Promise<void> {
  const { user, jwt } = get(session);
  if (!user) {
    clearLocalAuth();
    return;
  }
  const current = user.sessions?.find((entry) => entry.current === true);
  const result = await authApi.revokeToken(jwt ?? '', current?.id);
  // A refused revocation leaves the user signed in: the grant is still alive on the service.
  if (result.data !== undefined) clearLocalAuth();
}

/**
 * Takes fields the service has just accepted for the signed-in user (a new name, picture or second
 * factor) into the session's user record, so the shell and every screen show them at once.
 */
function patchUser(fields: Partial<User>): void {
  session.update((current) =>
    current.user ? { ...current, user: { ...current.user, ...fields } } : current,
  );
}

function register(fields: RegisterFields): Promise<RequestResult> {
  return authApi.register(fields);
}

/** The session: who is signed in and with which access token (kept in memory only). */
export const userStore = {
  subscribe: session.subscribe,
  set: session.set,
  login,
  logout,
  register,
  checkSession,
  renewToken,
  clearLocalAuth,
  patchUser,
};

export interface SessionCheckState {
  checked: boolean;
  valid: boolean;
}

/** Written only by the application shell: whether the start-up check has ended and found a user. */
export const sessionCheck = writable<SessionCheckState>({ checked: false, valid: false });

/** The e-mail address last typed on the sign-in screen. */
export const loginStore = writable('');
