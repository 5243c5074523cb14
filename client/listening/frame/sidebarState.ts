import { writable, type Readable } from 'svelte/store';

const openStore = writable(false);

/** Whether the sidebar is open over the screen on narrow windows; subscribe-only outside the frame. */
export const sidebarOpen: Readable<boolean> = { subscribe: openStore.subscribe };

/** Frame only: every way to another screen closes the sidebar, so the screen is seen. */
export function closeSidebar(): void {
  openStore.set(false);
}

/** Frame only: the bottom bar's "Playlists" button. */
export function toggleSidebar(): void {
  openStore.update((open) => !open);
}
