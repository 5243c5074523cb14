import { getContext, setContext } from 'svelte';

/** What a screen tells the track table about itself; it decides the queue a row starts. */
export interface PageContext {
  name: string;
  value?: string | null;
}

const KEY = 'page';

/** `context` is read lazily, so a screen whose identifier changes keeps one context object. */
export function setPageContext(context: () => PageContext): void {
  setContext(KEY, context);
}

/** Call while a component initialises; the returned reader can be used at any later time. */
export function pageContextReader(): () => PageContext {
  const read = getContext<(() => PageContext) | undefined>(KEY);
  return () => read?.() ?? { name: 'search' };
}
