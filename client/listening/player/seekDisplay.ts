/** Between two changes of the elapsed time's text, the seek bar moves only by steps this long. */
export const SEEK_STEP_PX = 16;

/**
 * The position the seek bar shows after the player's position moved to `next`. Every frame the
 * window draws costs about a whole repaint (it is composited on the processor), however little
 * changed, and the element reports its time about four times a second, mostly by part of a pixel.
 * So the bar moves in the frame that changes the elapsed text anyway (once a second, and at every
 * seek to another second), and in between only by SEEK_STEP_PX or more (a short track on a wide
 * bar), since each frame of its own costs as much as the text's. A bar not measured yet (`barPx`
 * 0) follows every report.
 */
export function shownSeek(
  shown: number,
  next: number,
  barPx: number,
  textChanged: boolean,
): number {
  if (textChanged || !(barPx > 0)) return next;
  return (Math.abs(next - shown) * barPx) / 100 >= SEEK_STEP_PX ? next : shown;
}
