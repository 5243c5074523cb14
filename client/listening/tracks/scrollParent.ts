/** The nearest ancestor that scrolls vertically; the document's scroller when none does. */
export function scrollParent(element: Element | null): HTMLElement {
  let node = element?.parentElement ?? null;
  while (node) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
    node = node.parentElement;
  }
  return (document.scrollingElement as HTMLElement | null) ?? document.documentElement;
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
