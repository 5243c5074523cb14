import { get } from 'svelte/store';
import { userStore } from '$core/session/userStore';

/** The access token of the signed-in user at the moment of the call ("" when signed out). */
export function accessToken(): string {
  return get(userStore).jwt ?? '';
}
