/**
 * Scrolls `element` to the top when its top is above the window or in the window's lower half, as
 * an editor opened below a long list is in a single-column layout (showing a heading and little
 * else); one that starts in the upper half stays put, so a wide layout never jumps.
 */
export function revealIfHidden(element: HTMLElement | null | undefined): void {
  if (!element) return;
  const { top, bottom } = element.getBoundingClientRect();
  const height = window.innerHeight || document.documentElement.clientHeight;
  if (top >= 0 && top < height / 2 && bottom > 0) return;
  element.scrollIntoView?.({ block: 'start', behavior: 'smooth' });
}
