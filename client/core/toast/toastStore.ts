import { get, writable } from 'svelte/store';

export interface Toast {
  id: number;
  /** "success", "error", or anything else (drawn as info). */
  type: string;
  dismissible: boolean;
  timeout: number;
  message: string;
}

const DEFAULTS = { type: 'info', dismissible: true, timeout: 3000, message: '' };

/** Newest first. */
export const toasts = writable<Toast[]>([]);

// Ids stay random below 10000 but never repeat among the toasts on screen, so closing one never
// takes another with it.
function freshId(): number {
  const taken = new Set(get(toasts).map((toast) => toast.id));
  if (taken.size >= 10000) return Math.max(...taken) + 1;
  let id: number;
  do id = Math.floor(Math.random() * 10000);
  while (taken.has(id));
  return id;
}

/** Only a caller's own timeout removes the toast by itself; the default 3000 does not. */
export function addToast(partial: Partial<Toast>): number {
  const toast: Toast = { ...DEFAULTS, id: freshId(), ...partial };
  toasts.update((list) => [toast, ...list]);
  if (partial.timeout !== undefined) {
    setTimeout(() => dismissToast(toast.id), partial.timeout);
  }
  return toast.id;
}

export function dismissToast(id: number): void {
  toasts.update((list) => list.filter((toast) => toast.id !== id));
}

export function clearToasts(): void {
  toasts.set([]);
}
