/** Between two changes of the elapsed time's text, the seek bar moves only by steps this long. */
export const SEEK_STEP_PX = 4;

/**
 * The position the seek bar shows after the player's position moved to `next`. Every frame the
 * window draws costs about a whole repaint (it is composited on the processor), however little
 * changed, and the element reports its time about four times a second, mostly by part of a pixel.
 * So the bar moves in the frame that changes the elapsed text anyway (once a second), and in between
 * only once it would move by SEEK_STEP_PX (short tracks on a wide bar); a seek or a new track moves
 * it at once. A bar not measured yet (`barPx` 0) follows every report.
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
