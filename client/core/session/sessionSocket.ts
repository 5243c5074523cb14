import { get } from 'svelte/store';
import { configText } from '$core/config/config';
import { userStore } from './userStore';

/**
 * How a socket of the signed-in user's reaches the service at `path` ("/updates", "/listening"):
 * each connection carries the access token of that moment, and a close for that token (1008) renews
 * it through the shared refresh. A session that is gone signs out and ends the reconnecting, and so
 * does a sign-out meanwhile: there is no token left to try again with.
 */
export function sessionSocketAuth(path: string) {
  // The token the socket last connected with, so a rejection renews only that one.
  let token = '';
  return {
    url(): string {
      token = get(userStore).jwt ?? '';
      return `${configText('PUBLIC_SERVER_WEBSOCKET') ?? ''}${path}?token=${encodeURIComponent(token)}`;
    },
    async onAuthRejected(): Promise<boolean> {
      if (!get(userStore).user) return false;
      const renewal = await userStore.renewToken(token);
      if (!('ended' in renewal)) return Boolean(get(userStore).user);
      userStore.clearLocalAuth();
      return false;
    },
  };
}
