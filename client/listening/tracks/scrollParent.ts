const scrolls = (node: Element) => {
  const overflow = getComputedStyle(node).overflowY;
  return overflow === 'auto' || overflow === 'scroll';
};

/**
 * The ancestor that scrolls vertically; the document's scroller when none does. A box may allow
 * scrolling and still never scroll, because it grows with its content (a frame with only a minimum
 * height inside the shell's scroller): the nearest one whose content is taller than itself is the
 * one that moves. When nothing overflows yet (a list still loading), the outermost one is taken:
 * outer boxes are the ones held to the window's height.
 */
export function scrollParent(element: Element | null): HTMLElement {
  let outermost: HTMLElement | null = null;
  let node = element?.parentElement ?? null;
  while (node) {
    if (scrolls(node)) {
      if (node.scrollHeight > node.clientHeight) return node;
      outermost = node;
    }
    node = node.parentElement;
  }
  return outermost ?? (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
}

/** Pixels left below the visible part of a scroller. */
export function distanceToEnd(scroller: HTMLElement): number {
  return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;
}

/** Scroll events of a scroller; the document's own scroller reports through the window. */
export function onScroll(scroller: HTMLElement, listener: () => void): () => void {
  const target: EventTarget =
    scroller === document.scrollingElement || scroller === document.documentElement
      ? window
      : scroller;
  target.addEventListener('scroll', listener, { passive: true });
  return () => target.removeEventListener('scroll', listener);
}
