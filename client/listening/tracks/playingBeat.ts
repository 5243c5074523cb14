import { readable, type Readable } from 'svelte/store';

/** How long each step of the playing bars stands. */
export const BEAT_MS = 400;

/** The height of each bar (a share of the row's) at each step of the cycle. */
const HEIGHTS = [0.2, 0.6, 1, 0.6] as const;

/**
 * The step the playing bars stand at: one timer for every row that shows them, running only while
 * one does, and none for a reader who asked for less motion. A timer that steps a few times a
 * second, not a CSS animation: the desktop engine draws every frame of an animation however few
 * steps it has, which costs about as much as the playback itself.
 */
export const playingBeat: Readable<number> = readable(0, (set) => {
  const lessMotion =
    typeof window !== 'undefined'
      ? window.matchMedia?.('(prefers-reduced-motion: reduce)')
      : undefined;
  let timer: ReturnType<typeof setInterval> | undefined;
  let step = 0;
  // Asked for less motion while the bars show (the desktop's setting changed): they stop at once.
  const follow = () => {
    clearInterval(timer);
    timer = undefined;
    set((step = 0));
    if (!lessMotion?.matches)
      timer = setInterval(() => set((step = (step + 1) % HEIGHTS.length)), BEAT_MS);
  };
  follow();
  lessMotion?.addEventListener?.('change', follow);
  return () => {
    clearInterval(timer);
    lessMotion?.removeEventListener?.('change', follow);
    // The next row to show them starts the cycle from its first step.
    set(0);
  };
});

/** Bar `bar`'s height at `step`: each bar one step behind the one before it. */
export function barHeight(step: number, bar: number): number {
  const at = (((step - bar) % HEIGHTS.length) + HEIGHTS.length) % HEIGHTS.length;
  return HEIGHTS[at] ?? 1;
}
