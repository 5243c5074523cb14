export interface Box {
  width: number;
  height: number;
}

/** Room kept between the floating text and the window's edges. */
const MARGIN = 8;

/**
 * Where the floating text goes: above and right of the pointer, as far as the window allows. Near
 * the right edge it moves left, near the top it moves below the pointer, so it never runs off.
 */
export function floatingPosition(
  pointer: { x: number; y: number },
  text: Box,
  view: Box,
): { left: number; top: number } {
  const maxLeft = view.width - text.width - MARGIN;
  const left = Math.max(MARGIN, Math.min(pointer.x + 10, maxLeft));
  const above = pointer.y - 10 - text.height;
  const top =
    above >= MARGIN ? above : Math.min(pointer.y + 16, view.height - text.height - MARGIN);
  return { left, top: Math.max(MARGIN, top) };
}
