/** Height of one row slot when a long list renders only what is on screen. */
export const ROW_PX = 56;
/** Rows kept above and below the visible part, so a fast wheel turn does not show blanks. */
export const OVERSCAN = 8;
/** Shorter lists render every row: they are cheap, and their rows may be of any height. */
export const WINDOW_FROM = 80;

export interface RowRange {
  first: number;
  /** One past the last row to render. */
  last: number;
}

/**
 * The rows that intersect the visible part of the scroller, with some spare on either side.
 * `listTop` is the distance from the top of the visible part to the top of the list (negative
 * once the list has scrolled past it).
 */
export function visibleRange(
  listTop: number,
  viewportHeight: number,
  count: number,
  rowPx = ROW_PX,
  overscan = OVERSCAN,
): RowRange {
  const from = Math.floor(-listTop / rowPx) - overscan;
  const to = Math.ceil((viewportHeight - listTop) / rowPx) + overscan;
  const first = Math.min(Math.max(0, from), count);
  const last = Math.min(Math.max(first, to), count);
  return { first, last };
}

/** Where the list starts within the scroller's visible part, and how tall that part is. */
export function measure(list: Element, scroller: HTMLElement): { top: number; height: number } {
  const listTop = list.getBoundingClientRect().top;
  if (scroller === document.scrollingElement || scroller === document.documentElement) {
    return { top: listTop, height: window.innerHeight };
  }
  return { top: listTop - scroller.getBoundingClientRect().top, height: scroller.clientHeight };
}
