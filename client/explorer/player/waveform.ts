const PATTERN_START = [12, 67, 28, 91, 15, 83, 44, 72];
const BARS = 150;

/**
 * The bars drawn until (or unless) a track's own waveform arrives: 150 heights between 7 and 98
 * percent, the same on every run.
 */
export const DEFAULT_WAVEFORM: readonly number[] = (() => {
  const bars = [...PATTERN_START];
  let seed = 1009;
  while (bars.length < BARS) {
    seed = (seed * 16807) % 2147483647;
    bars.push(7 + (seed % 92));
  }
  return bars;
})();

/** Every second bar (0, 2, 4 …), as the full-track phase draws them. */
export function everySecondBar(bars: readonly number[]): number[] {
  return bars.filter((_, index) => index % 2 === 0);
}
