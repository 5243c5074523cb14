import { writable, type Readable } from 'svelte/store';

const store = writable(false);

/**
 * Personal data on screen is blurred while this is true (the profile area and the shell's bars). The
 * shell holds it from the first screen; the calls that load and save it come with the profile area
 * (streamerPreference.ts), so the first screen carries no profile calls.
 */
export const streamerMode: Readable<boolean> = { subscribe: store.subscribe };

export function setStreamerMode(value: boolean): void {
  store.set(value);
}
