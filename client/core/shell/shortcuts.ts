/**
 * The keyboard and mouse shortcuts of the window: one table, a pure dispatcher from an input and the
 * focus it happened in to an action, and a registry through which a section supplies the actions it
 * owns (the player's, for instance). An action nobody supplies right now leaves the input to the page.
 */

export type ShortcutAction =
  | 'player.togglePlay'
  | 'player.toggleMute'
  | 'search.focus'
  | 'history.back'
  | 'history.forward'
  | 'shortcuts.show'
  | 'window.quit';

/** Where the input happened: typing in a field, on a button-like control, on a slider, elsewhere. */
export type FocusContext = 'typing' | 'control' | 'slider' | 'other';

/** A key press or a mouse button release, reduced to what the table looks at. */
export type ShortcutInput =
  | { kind: 'key'; key: string; ctrl: boolean; alt: boolean; shift: boolean; meta: boolean }
  | { kind: 'mouse'; button: number };

interface KeyTrigger {
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  /** Shift is ignored unless named: "?" and "/" depend on the keyboard layout. */
  shift?: boolean;
  /** Focus contexts in which this key alone does not apply. */
  not?: FocusContext[];
}

export interface Shortcut {
  /** How the help dialog writes the triggers. */
  keys: string[];
  description: string;
  action: ShortcutAction;
  triggers: (KeyTrigger | { mouse: number })[];
  /** Focus contexts in which the shortcut does not apply (the input keeps its usual meaning). */
  not?: FocusContext[];
}

/** Mouse buttons as the page numbers them: 3 is "back", 4 is "forward". */
export const MOUSE_BACK = 3;
export const MOUSE_FORWARD = 4;

export const SHORTCUTS: readonly Shortcut[] = [
  {
    keys: ['Space'],
    description: 'Play or pause',
    action: 'player.togglePlay',
    triggers: [{ key: ' ' }],
    // A focused button takes Space as a press.
    not: ['typing', 'control'],
  },
  {
    keys: ['M'],
    description: 'Mute or unmute',
    action: 'player.toggleMute',
    triggers: [{ key: 'm' }, { key: 'M' }],
    not: ['typing'],
  },
  {
    keys: ['Ctrl+F', '/'],
    description: 'Search',
    action: 'search.focus',
    // Ctrl+F may leave another field; "/" typed in a field is text.
    triggers: [
      { key: 'f', ctrl: true },
      { key: 'F', ctrl: true },
      { key: '/', not: ['typing'] },
    ],
  },
  {
    keys: ['Alt+←', 'Mouse back'],
    description: 'Go back',
    action: 'history.back',
    triggers: [{ key: 'ArrowLeft', alt: true }, { mouse: MOUSE_BACK }],
  },
  {
    keys: ['Alt+→', 'Mouse forward'],
    description: 'Go forward',
    action: 'history.forward',
    triggers: [{ key: 'ArrowRight', alt: true }, { mouse: MOUSE_FORWARD }],
  },
  {
    keys: ['?'],
    description: 'Show these shortcuts',
    action: 'shortcuts.show',
    triggers: [{ key: '?' }],
    not: ['typing'],
  },
  {
    keys: ['Ctrl+Q'],
    description: 'Quit',
    action: 'window.quit',
    // The desktop window answers Ctrl+Q itself before the page sees it; listed for the help dialog.
    triggers: [],
  },
];

/**
 * Not in the table, and why: arrow keys on the focused seek and volume sliders are the sliders' own
 * (the player applies their input events). The mouse's back and forward buttons reach this engine's
 * pages as plain presses, so the desktop window moves through the history for them itself.
 */

function keyMatches(
  trigger: KeyTrigger,
  input: Extract<ShortcutInput, { kind: 'key' }>,
  context: FocusContext,
): boolean {
  if (trigger.key !== input.key || trigger.not?.includes(context)) return false;
  if ((trigger.ctrl ?? false) !== input.ctrl || (trigger.alt ?? false) !== input.alt) return false;
  if (trigger.shift !== undefined && trigger.shift !== input.shift) return false;
  return !input.meta;
}

/** The action an input asks for in the given focus context, or null when it is not a shortcut. */
export function shortcutFor(
  input: ShortcutInput,
  context: FocusContext,
  table: readonly Shortcut[] = SHORTCUTS,
): ShortcutAction | null {
  for (const shortcut of table) {
    if (shortcut.not?.includes(context)) continue;
    const hit = shortcut.triggers.some((trigger) =>
      'mouse' in trigger
        ? input.kind === 'mouse' && input.button === trigger.mouse
        : input.kind === 'key' && keyMatches(trigger, input, context),
    );
    if (hit) return shortcut.action;
  }
  return null;
}

const CONTROL_INPUT_TYPES = new Set([
  'button',
  'submit',
  'reset',
  'checkbox',
  'radio',
  'file',
  'color',
  'image',
]);

/** The focus context of an element that has the focus (or of none). */
export function focusContextOf(element: Element | null): FocusContext {
  if (!element) return 'other';
  if (element instanceof HTMLElement && element.isContentEditable) return 'typing';
  const tag = element.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return 'typing';
  if (tag === 'INPUT') {
    const type = (element.getAttribute('type') ?? '').toLowerCase();
    if (type === 'range') return 'slider';
    // Every other type takes typed text: a lost keystroke is worse than a missed shortcut.
    return CONTROL_INPUT_TYPES.has(type) ? 'control' : 'typing';
  }
  if (tag === 'BUTTON' || tag === 'SUMMARY') return 'control';
  const role = element.getAttribute('role');
  if (role === 'button' || role === 'checkbox' || role === 'switch' || role === 'menuitem')
    return 'control';
  if (role === 'textbox' || role === 'combobox' || role === 'searchbox') return 'typing';
  if (role === 'slider') return 'slider';
  return 'other';
}

export function keyInput(event: KeyboardEvent): ShortcutInput {
  return {
    kind: 'key',
    key: event.key,
    ctrl: event.ctrlKey,
    alt: event.altKey,
    shift: event.shiftKey,
    meta: event.metaKey,
  };
}

type Handler = () => void;

/**
 * Who carries out each action now. A section supplies its actions while it is on screen and takes
 * them back when it goes; the latest supplier of an action wins until it withdraws.
 */
export function createShortcutRegistry() {
  const suppliers: Partial<Record<ShortcutAction, Handler>>[] = [];
  return {
    provide(handlers: Partial<Record<ShortcutAction, Handler>>): () => void {
      suppliers.push(handlers);
      return () => {
        const at = suppliers.indexOf(handlers);
        if (at >= 0) suppliers.splice(at, 1);
      };
    },
    handlerFor(action: ShortcutAction): Handler | undefined {
      for (let i = suppliers.length - 1; i >= 0; i -= 1) {
        const handler = suppliers[i]?.[action];
        if (handler) return handler;
      }
      return undefined;
    },
  };
}

/** The window's registry: the shell supplies navigation, search and help, the player its own. */
export const shortcutActions = createShortcutRegistry();

/**
 * Listens on `target` (the window) and runs the actions the table finds. An input is taken from the
 * page (default prevented) only when its action has a handler; a dialog that is open keeps its keys.
 */
export function listenForShortcuts(
  target: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  registry = shortcutActions,
  activeElement: () => Element | null = () => document.activeElement,
): () => void {
  function run(input: ShortcutInput, event: Event, repeated = false): void {
    if (event.defaultPrevented) return;
    const focused = activeElement();
    // Inside an open dialog only the dialog's own keys count.
    if (focused?.closest?.('[role="dialog"]')) return;
    const action = shortcutFor(input, focusContextOf(focused));
    const handler = action && registry.handlerFor(action);
    if (!handler) return;
    event.preventDefault();
    // A held key toggles once.
    if (!repeated) handler();
  }
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing) return;
    run(keyInput(event), event, event.repeat);
  };
  const onMouseUp = (event: MouseEvent) => {
    if (event.button === MOUSE_BACK || event.button === MOUSE_FORWARD)
      run({ kind: 'mouse', button: event.button }, event);
  };
  target.addEventListener('keydown', onKeyDown);
  target.addEventListener('mouseup', onMouseUp);
  return () => {
    target.removeEventListener('keydown', onKeyDown);
    target.removeEventListener('mouseup', onMouseUp);
  };
}
