import { writable } from 'svelte/store';

export interface FloatingText {
  text: string;
  x: number;
  y: number;
  visible: boolean;
}

const INITIAL: FloatingText = { text: '', x: 0, y: 0, visible: false };
const store = writable<FloatingText>(INITIAL);
let hideTimer: ReturnType<typeof setTimeout> | undefined;

/** A short text at the pointer for 1000 ms, drawn by the shell ("Copied to clipboard!"). */
export const floatingTextStore = {
  subscribe: store.subscribe,
  show(text: string, event: { clientX: number; clientY: number }): void {
    store.set({ text, x: event.clientX, y: event.clientY, visible: true });
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => store.set(INITIAL), 1000);
  },
};

/**
 * Where the text's left edge goes: just right of the pointer, or as far right as leaves the whole
 * text (`width` px) inside a window `viewport` px wide, 8 px from its edges.
 */
export function floatingLeft(x: number, width: number, viewport: number): number {
  return Math.max(8, Math.min(x + 10, viewport - width - 8));
}
