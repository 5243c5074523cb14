import { get } from 'svelte/store';
import { authRequest, publicRequest, serviceReachable } from '$core/api/makeRequest';
import { growingDelay } from '$core/api/reconnectingSocket';
import { configFlag, configText } from '$core/config/config';
import {
  receiveNotifications,
  type NotificationRecord,
} from '$core/notifications/notificationStore';
import type { User } from '$core/session/authApi';
import { sessionSocketAuth } from '$core/session/sessionSocket';
import { sessionCheck, userStore, type Session } from '$core/session/userStore';
import type { Balance } from './balance';
import { applyBalance, forgetBalance, showCachedBalance } from './profileStore';
import { createUpdateSocket, type SocketLike } from './updateSocket';

export const SESSION_CHECK_INTERVAL_MS = 300_000;
/** An unanswered start-up check is tried again after 2 s, then twice as late each time, up to 1 min. */
export const RESTORE_RETRY_FIRST_MS = 2000;
export const RESTORE_RETRY_MAX_MS = 60_000;
/** While the service is unreachable it is probed after 2 s, then twice as late each time, up to 30 s. */
export const REACH_PROBE_FIRST_MS = 2000;
export const REACH_PROBE_MAX_MS = 30_000;

export interface ShellPlugins {
  /** Runs after the start-up check found a user (the Google sign-in pick-up). */
  onSessionRestored?: (user: User) => void;
  /** The torrent client's start-up; the shell waits for it. */
  startTorrent?: () => unknown;
}

export interface ShellDeps extends ShellPlugins {
  navigate: (path: string) => unknown;
  createSocket?: (url: string) => SocketLike;
  /** Where page visibility and network events come from; the page's own by default. */
  document?: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'>;
  window?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

type UpdateMessage =
  | { event: 'notification'; data: NotificationRecord[] }
  | { event: 'balance'; data: { balance: Balance; blocked?: boolean } }
  | { event: string; data?: unknown };

/** Applies one update-socket message; an unknown event is ignored. */
export function handleUpdateMessage(text: string): void {
  const message = JSON.parse(text) as UpdateMessage;
  if (message.event === 'notification' && Array.isArray(message.data)) {
    receiveNotifications(message.data as NotificationRecord[]);
  } else if (message.event === 'balance' && message.data && typeof message.data === 'object') {
    const { balance, blocked } = message.data as { balance: Balance; blocked?: boolean };
    applyBalance(balance, blocked === true);
  }
}

/**
 * Start-up, the periodic session check and the per-user services (update socket, balance). The socket
 * and the balance follow whoever is signed in: they start on sign-in and stop on sign-out.
 */
export function createShellController(deps: ShellDeps) {
  const doc = deps.document ?? document;
  const win = deps.window ?? window;
  const socket = createUpdateSocket({
    ...sessionSocketAuth('/updates'),
    onMessage: (text) => {
      try {
        handleUpdateMessage(text);
      } catch (failure) {
        console.error('Invalid update message:', failure);
      }
    },
    create: deps.createSocket,
  });
  let timer: ReturnType<typeof setInterval> | undefined;
  let unsubscribe: (() => void) | undefined;
  let activeUser: User['user_id'] | null = null;
  let destroyed = false;
  // The start-up check got no answer (service unreachable): it is repeated until one comes.
  let restorePending = false;
  let restoreRunning = false;
  let restoreAttempts = 0;
  let restoreTimer: ReturnType<typeof setTimeout> | undefined;
  // The service could not be reached: it is probed until it answers (the request layer then says so).
  let probeAttempts = 0;
  let probeTimer: ReturnType<typeof setTimeout> | undefined;
  let stopReachWatch: (() => void) | undefined;

  async function periodicCheck(): Promise<void> {
    if (!get(userStore).user) return;
    const outcome = await userStore.checkSession();
    if (outcome.authExpired) {
      userStore.clearLocalAuth();
      stopTimer();
      await deps.navigate('/login');
    }
  }

  function startTimer(): void {
    if (timer !== undefined || destroyed) return;
    timer = setInterval(() => void periodicCheck(), SESSION_CHECK_INTERVAL_MS);
  }

  function stopTimer(): void {
    clearInterval(timer);
    timer = undefined;
  }

  function scheduleRestore(): void {
    restorePending = true;
    restoreAttempts += 1;
    const delay = growingDelay(restoreAttempts, RESTORE_RETRY_FIRST_MS, RESTORE_RETRY_MAX_MS);
    restoreTimer = setTimeout(() => void retryRestore(), delay);
  }

  async function retryRestore(): Promise<void> {
    if (restoreRunning) return;
    clearTimeout(restoreTimer);
    restoreTimer = undefined;
    // Signed in by hand meanwhile: there is nothing left to restore.
    if (destroyed || get(userStore).user) {
      restorePending = false;
      return;
    }
    restoreRunning = true;
    const outcome = await userStore.checkSession();
    restoreRunning = false;
    if (destroyed) return;
    if (outcome.user) {
      restorePending = false;
      sessionCheck.set({ checked: true, valid: true });
      deps.onSessionRestored?.(outcome.user);
    } else if (outcome.temporaryError) {
      scheduleRestore();
    } else {
      restorePending = false;
    }
  }

  function scheduleProbe(): void {
    if (destroyed || probeTimer !== undefined) return;
    probeAttempts += 1;
    const delay = growingDelay(probeAttempts, REACH_PROBE_FIRST_MS, REACH_PROBE_MAX_MS);
    probeTimer = setTimeout(() => void probeService(), delay);
  }

  /** One cheap call through the request layer, whose answer (or failure) updates the reachability. */
  async function probeService(): Promise<void> {
    clearTimeout(probeTimer);
    probeTimer = undefined;
    if (destroyed) return;
    try {
      await publicRequest('/health');
    } catch {
      // Still unreachable: logged by the request layer, tried again below.
    }
    if (!get(serviceReachable)) scheduleProbe();
  }

  function watchReachability(reachable: boolean): void {
    if (reachable) {
      clearTimeout(probeTimer);
      probeTimer = undefined;
      probeAttempts = 0;
    } else {
      scheduleProbe();
    }
  }

  /**
   * After sleep or an outage the page's timers did not run and the access token may have expired:
   * renew it now rather than on the first refused call, and reconnect the socket without waiting.
   */
  async function wake(): Promise<void> {
    if (destroyed) return;
    if (!get(serviceReachable)) void probeService();
    if (restorePending) return retryRestore();
    if (!get(userStore).user) return;
    await periodicCheck();
    socket.retryNow();
  }

  const onVisibilityChange = () => {
    if (doc.visibilityState === 'visible') void wake();
  };
  const onOnline = () => void wake();

  async function fetchBalance(userId: User['user_id']): Promise<void> {
    try {
      const result = await authRequest<{ balance: Balance; blocked?: boolean }>(
        get(userStore).jwt ?? '',
        '/user/balance',
      );
      // An answer for a user who has since signed out is dropped.
      if (activeUser !== userId || !result.data) return;
      applyBalance(result.data.balance, result.data.blocked ?? false);
    } catch (failure) {
      console.error('Failed to load balance:', failure);
    }
  }

  function follow(session: Session): void {
    const userId = session.user ? session.user.user_id : null;
    if (userId === activeUser) return;
    if (activeUser !== null) {
      socket.stop();
      forgetBalance();
    }
    activeUser = userId;
    if (userId === null) return;
    if (configText('PUBLIC_DEV_MOCK') === 'false') socket.start();
    showCachedBalance();
    void fetchBalance(userId);
    startTimer();
  }

  return {
    async start(): Promise<void> {
      doc.addEventListener('visibilitychange', onVisibilityChange);
      win.addEventListener('online', onOnline);
      stopReachWatch = serviceReachable.subscribe(watchReachability);
      const outcome = await userStore.checkSession();
      if (outcome.user) {
        sessionCheck.set({ checked: true, valid: true });
        deps.onSessionRestored?.(outcome.user);
      } else {
        sessionCheck.set({ checked: true, valid: false });
        // Whoever the cache belonged to is no longer signed in here.
        forgetBalance();
        if (outcome.temporaryError && !destroyed) scheduleRestore();
      }
      startTimer();
      try {
        await deps.startTorrent?.();
      } catch (failure) {
        console.error('Torrent client start-up failed:', failure);
      }
      console.log('PROD=' + configText('PUBLIC_PROD'));
      // Only a production build reports page use; others never fetch that code.
      if (configFlag('PUBLIC_PROD'))
        void import('./analytics').then(({ loadAnalytics }) => loadAnalytics());
      if (destroyed) return;
      unsubscribe = userStore.subscribe(follow);
    },
    /** The offline banner's Retry: probe the service now rather than at the next planned time. */
    retryNow(): void {
      if (!get(serviceReachable)) void probeService();
    },
    destroy(): void {
      destroyed = true;
      doc.removeEventListener('visibilitychange', onVisibilityChange);
      win.removeEventListener('online', onOnline);
      clearTimeout(restoreTimer);
      clearTimeout(probeTimer);
      stopReachWatch?.();
      stopTimer();
      socket.stop();
      unsubscribe?.();
    },
  };
}
