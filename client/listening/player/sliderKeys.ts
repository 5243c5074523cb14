/**
 * Arrow keys on the player's focused sliders. The sliders' own steps are too fine to be of use from
 * the keyboard (a tenth of a percent of the track, one percent of volume), so the arrows move the
 * track by 5 seconds and the volume by the mouse wheel's step. Home and End keep their own meaning.
 */
export const KEY_SEEK_STEP_S = 5;

const FORWARD = new Set(['ArrowRight', 'ArrowUp']);
const BACK = new Set(['ArrowLeft', 'ArrowDown']);

/** +1 for a key that moves a slider up, -1 for one that moves it down, 0 for any other key. */
export function arrowDirection(key: string): -1 | 0 | 1 {
  return FORWARD.has(key) ? 1 : BACK.has(key) ? -1 : 0;
}

/** The seek position (percent) an arrow key asks for, or null when it asks for none. */
export function seekKeyTarget(key: string, currentTime: number, duration: number): number | null {
  const direction = arrowDirection(key);
  if (direction === 0 || !Number.isFinite(duration) || duration <= 0) return null;
  const time = Math.min(duration, Math.max(0, currentTime + direction * KEY_SEEK_STEP_S));
  return (time / duration) * 100;
}
