/**
 * The focus rules every overlay follows: it takes the focus when it opens (on the element marked
 * `data-first-focus`, else on its first control), keeps Tab inside while it is modal, and gives the
 * focus back to whatever held it before when it closes.
 */

export const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

/** Where the focus goes when `root` opens: the marked safe choice, the first control, or itself. */
export function firstFocus(root: HTMLElement): HTMLElement {
  return (
    root.querySelector<HTMLElement>('[data-first-focus]:not([disabled])') ??
    focusables(root)[0] ??
    root
  );
}

/**
 * Moves the focus into `node` now and returns the function that gives it back. The focus is only
 * given back while nobody has put it somewhere else: a press on another control that also closed
 * the overlay keeps that control focused.
 */
export function holdFocus(node: HTMLElement): () => void {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const target = firstFocus(node);
  if (target === node && !node.hasAttribute('tabindex')) node.tabIndex = -1;
  target.focus();
  return () => {
    const active = document.activeElement;
    const lost = !active || active === document.body || node.contains(active);
    if (lost && previous?.isConnected) previous.focus();
  };
}

/** Svelte action form of `holdFocus`, for overlays that are mounted while they are open. */
export function takesFocus(node: HTMLElement): { destroy: () => void } {
  return { destroy: holdFocus(node) };
}

/** Keeps Tab and Shift+Tab cycling within `root`; call it from the overlay's keydown handler. */
export function trapTab(event: KeyboardEvent, root: HTMLElement): void {
  if (event.key !== 'Tab') return;
  const items = focusables(root);
  const first = items[0];
  const last = items[items.length - 1];
  if (!first || !last) {
    event.preventDefault();
    return;
  }
  const active = document.activeElement;
  const outside = !root.contains(active) || active === root;
  if (event.shiftKey && (active === first || outside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || outside)) {
    event.preventDefault();
    first.focus();
  }
}

const MENU_ITEM = '[role="menuitem"]:not([disabled])';

/**
 * A menu's keys (role=menu): the arrows move between its items and wrap, Home and End go to the
 * first and the last, Escape closes it and hands the focus back to the button that opened it, and
 * Tab closes it and lets the focus move on. The first item takes the focus when the menu opens.
 */
export function menuKeys(
  menu: HTMLElement,
  options: { onclose: () => void },
): { update: (next: { onclose: () => void }) => void; destroy: () => void } {
  let { onclose } = options;
  const items = () => [...menu.querySelectorAll<HTMLElement>(MENU_ITEM)];
  for (const item of items()) item.tabIndex = -1;
  const release = holdFocus(menu);
  items()[0]?.focus();

  function onkeydown(event: KeyboardEvent) {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    let next: HTMLElement | undefined;
    switch (event.key) {
      case 'ArrowDown':
        next = list[(at + 1) % list.length];
        break;
      case 'ArrowUp':
        next = list[(at - 1 + list.length) % list.length];
        break;
      case 'Home':
        next = list[0];
        break;
      case 'End':
        next = list[list.length - 1];
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        onclose();
        return;
      case 'Tab':
        onclose();
        return;
      default:
        return;
    }
    event.preventDefault();
    next?.focus();
  }

  menu.addEventListener('keydown', onkeydown);
  return {
    update(next) {
      onclose = next.onclose;
    },
    destroy() {
      menu.removeEventListener('keydown', onkeydown);
      release();
    },
  };
}

/**
 * Escape within `root` (a drop-down together with the button that opens it) closes the drop-down
 * and leaves the focus on that button.
 */
export function escapeCloses(
  root: HTMLElement,
  options: { isOpen: () => boolean; onclose: () => void; trigger: () => HTMLElement | undefined },
): { update: (next: typeof options) => void; destroy: () => void } {
  let current = options;
  function onkeydown(event: KeyboardEvent) {
    if (event.key !== 'Escape' || !current.isOpen()) return;
    event.preventDefault();
    event.stopPropagation();
    current.onclose();
    current.trigger()?.focus();
  }
  root.addEventListener('keydown', onkeydown);
  return {
    update(next) {
      current = next;
    },
    destroy() {
      root.removeEventListener('keydown', onkeydown);
    },
  };
}
