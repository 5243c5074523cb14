/** Scrolling only starts when the text overflows its box by more than this. */
export const MARQUEE_SLACK_PX = 2;

/** Seconds per scroll cycle: 20 px a second, kept between 8 and 30 seconds. */
export function marqueePeriod(distance: number): number {
  return Math.min(30, Math.max(8, distance / 20));
}
