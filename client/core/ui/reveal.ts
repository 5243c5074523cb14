/**
 * Scrolls `element` into view when its top is out of sight, as an editor opened below a long list
 * is in a single-column layout; one already in view stays put, so a wide layout never jumps.
 */
export function revealIfHidden(element: HTMLElement | null | undefined): void {
  if (!element) return;
  const { top, bottom } = element.getBoundingClientRect();
  const height = window.innerHeight || document.documentElement.clientHeight;
  if (top >= 0 && top < height - 48 && bottom > 0) return;
  element.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
}
