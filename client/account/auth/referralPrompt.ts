import { writable } from 'svelte/store';

/**
 * Whether the shell's own referral prompt is open. Kept apart from the Google sign-in code so the
 * shell can watch it from the first screen without fetching that code.
 */
export const shellReferralPrompt = writable(false);
