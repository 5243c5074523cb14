/** The queue's walking rules, apart from any element: what Next, a track end and Previous pick. */

export type RepeatMode = 'off' | 'one' | 'all';

export const PREVIOUS_THRESHOLD_S = 5;

export interface Walk {
  shuffle: boolean;
  repeat: RepeatMode;
}

/**
 * The position Next (or a track end past repeat-one) moves to, or null when there is none: at the
 * end of the queue without repeat-all. Shuffle draws uniformly among the other positions in one
 * draw; a queue of one track under shuffle or repeat-all gives that track again.
 */
export function nextPosition(count: number, current: number, walk: Walk, random: () => number) {
  if (count <= 0) return null;
  if (walk.shuffle && count > 1) {
    const span = current >= 0 ? count - 1 : count;
    let target = Math.min(span - 1, Math.floor(random() * span));
    if (current >= 0 && target >= current) target += 1;
    return target;
  }
  if (walk.repeat === 'all') return (current + 1) % count;
  return current + 1 < count ? current + 1 : null;
}

/**
 * What Previous does `seconds` into the track at `current`: start it over past the threshold, else
 * go back one, and nothing on the first track. Shuffle and repeat do not change it.
 */
export function previousStep(seconds: number, current: number): 'restart' | number | null {
  if (seconds > PREVIOUS_THRESHOLD_S) return 'restart';
  return current > 0 ? current - 1 : null;
}

/** Whether Next would move anywhere, without drawing the shuffle's random position. */
export function hasNext(count: number, current: number, walk: Walk): boolean {
  if (count <= 0) return false;
  if (walk.shuffle && count > 1) return true;
  if (walk.repeat === 'all') return true;
  return current + 1 < count;
}
