import { writable } from 'svelte/store';

export type ProfileTab =
  'account' | 'credit' | 'daily' | 'mymusic' | 'notifications' | 'statements' | 'security';

/** The tab the profile area highlights; each tab screen sets it when it opens. */
export const profileTab = writable<ProfileTab>('account');
