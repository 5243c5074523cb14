import { writable, type Readable } from 'svelte/store';
import type { Balance } from './balance';

const CACHE_KEY = 'bvx_balance_cache';

const balanceStore = writable<Balance>(null);
const blockedStore = writable(false);

/** The signed-in user's balance in 10^-18 BVX; subscribe-only outside the shell. */
export const tokenBalance: Readable<Balance> = { subscribe: balanceStore.subscribe };
/** True when the user may not listen for lack of BVX; subscribe-only outside the shell. */
export const blocked: Readable<boolean> = { subscribe: blockedStore.subscribe };

export function readBalanceCache(): string | null {
  try {
    return localStorage.getItem(CACHE_KEY);
  } catch {
    return null;
  }
}

/** Shell only: a new balance from the service, also kept in the cache. */
export function applyBalance(balance: Balance, isBlocked?: boolean): void {
  balanceStore.set(balance);
  if (isBlocked !== undefined) blockedStore.set(isBlocked);
  try {
    if (balance !== null && balance !== undefined) localStorage.setItem(CACHE_KEY, String(balance));
  } catch {
    // the cache is a convenience only
  }
}

/** Shell only: show the cached balance before the service answers. */
export function showCachedBalance(): void {
  const cached = readBalanceCache();
  if (cached !== null) balanceStore.set(cached);
}

/** Shell only: on sign-out the balance and its cache go, so the next user never sees them. */
export function forgetBalance(): void {
  balanceStore.set(null);
  blockedStore.set(false);
  try {
    localStorage.removeItem(CACHE_KEY);
  } catch {
    // nothing cached
  }
}
