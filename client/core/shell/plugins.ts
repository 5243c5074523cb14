import type { Readable } from 'svelte/store';
import type { ShellPlugins as StartupPlugins } from './shellController';

/** The listening section's search stores, written through these when the enjoyer bar is used. */
export interface EnjoyerSearch {
  /** The search text the section holds, which the bar's field shows. */
  text: Readable<string>;
  /** Sets the search text; search-active follows whether it is empty. */
  setText(text: string): void;
  /** "HOME": empties the text, clears search-active and the section's current selection. */
  home(): void;
}

/** Pieces of other sections that the root route layout hands to the shell. */
export interface ShellPlugins extends StartupPlugins {
  /** Fetched with the enjoyer bar, so the first screen of other sections carries no listening code. */
  loadEnjoyerSearch?: () => Promise<EnjoyerSearch>;
  /** Streamer mode: blurs the user's name, e-mail and balance. */
  streamerMode?: Readable<boolean>;
}
