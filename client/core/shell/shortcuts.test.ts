import { afterEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import ShortcutsDialog from './ShortcutsDialog.svelte';
import {
  createShortcutRegistry,
  focusContextOf,
  listenForShortcuts,
  SHORTCUTS,
  shortcutFor,
  type FocusContext,
  type ShortcutAction,
  type ShortcutInput,
} from './shortcuts';

const key = (
  k: string,
  mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean } = {},
) =>
  ({
    kind: 'key',
    key: k,
    ctrl: mods.ctrl ?? false,
    alt: mods.alt ?? false,
    shift: mods.shift ?? false,
    meta: mods.meta ?? false,
  }) satisfies ShortcutInput;
const mouse = (button: number) => ({ kind: 'mouse', button }) satisfies ShortcutInput;

describe('dispatcher', () => {
  test.each<[string, ShortcutInput, FocusContext, ShortcutAction | null]>([
    ['Space', key(' '), 'other', 'player.togglePlay'],
    ['Space on a slider', key(' '), 'slider', 'player.togglePlay'],
    ['Space while typing', key(' '), 'typing', null],
    ['Space on a focused button (it presses the button)', key(' '), 'control', null],
    ['Ctrl+Space', key(' ', { ctrl: true }), 'other', null],
    ['m', key('m'), 'other', 'player.toggleMute'],
    ['M with Shift', key('M', { shift: true }), 'control', 'player.toggleMute'],
    ['m while typing', key('m'), 'typing', null],
    ['Ctrl+M', key('m', { ctrl: true }), 'other', null],
    ['Ctrl+F', key('f', { ctrl: true }), 'other', 'search.focus'],
    ['Ctrl+F from another field', key('f', { ctrl: true }), 'typing', 'search.focus'],
    ['Ctrl+Alt+F', key('f', { ctrl: true, alt: true }), 'other', null],
    ['/', key('/'), 'control', 'search.focus'],
    ['/ while typing', key('/'), 'typing', null],
    ['Alt+Left', key('ArrowLeft', { alt: true }), 'typing', 'history.back'],
    ['Alt+Right', key('ArrowRight', { alt: true }), 'other', 'history.forward'],
    ['Left alone (a slider step)', key('ArrowLeft'), 'slider', null],
    ['Right alone', key('ArrowRight'), 'other', null],
    ['Up on a slider', key('ArrowUp'), 'slider', null],
    ['Meta+Alt+Left', key('ArrowLeft', { alt: true, meta: true }), 'other', null],
    ['mouse back', mouse(3), 'typing', 'history.back'],
    ['mouse forward', mouse(4), 'other', 'history.forward'],
    ['middle button', mouse(1), 'other', null],
    ['? (Shift+/)', key('?', { shift: true }), 'other', 'shortcuts.show'],
    ['? while typing', key('?', { shift: true }), 'typing', null],
    ['Ctrl+Q (the host quits, not the page)', key('q', { ctrl: true }), 'other', null],
  ])('%s', (_name, input, context, action) => {
    expect(shortcutFor(input, context)).toBe(action);
  });

  test('every action of the table is reachable and listed once', () => {
    const actions = SHORTCUTS.map((s) => s.action);
    expect(new Set(actions).size).toBe(actions.length);
    for (const shortcut of SHORTCUTS) expect(shortcut.keys.length).toBeGreaterThan(0);
  });
});

describe('focus context', () => {
  test.each<[string, string, FocusContext]>([
    ['text field', '<input type="text">', 'typing'],
    ['field without type', '<input>', 'typing'],
    ['search field', '<input type="search">', 'typing'],
    ['number field', '<input type="number">', 'typing'],
    ['text area', '<textarea></textarea>', 'typing'],
    ['select', '<select><option>a</option></select>', 'typing'],
    ['editable text', '<div contenteditable="true"></div>', 'typing'],
    ['range slider', '<input type="range">', 'slider'],
    ['check box', '<input type="checkbox">', 'control'],
    ['button', '<button>b</button>', 'control'],
    ['role button', '<div role="button"></div>', 'control'],
    ['link', '<a href="/x">x</a>', 'other'],
    ['plain block', '<div></div>', 'other'],
  ])('%s', (_name, html, context) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    document.body.append(host);
    const element = host.firstElementChild!;
    if (element.getAttribute('contenteditable')) {
      // jsdom does not compute isContentEditable.
      Object.defineProperty(element, 'isContentEditable', { value: true });
    }
    expect(focusContextOf(element)).toBe(context);
    host.remove();
  });

  test('nothing focused', () => expect(focusContextOf(null)).toBe('other'));
});

describe('listener', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = '';
  });

  function setup() {
    const registry = createShortcutRegistry();
    stop = listenForShortcuts(window, registry);
    return registry;
  }

  function press(init: KeyboardEventInit, target: EventTarget = document.body) {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  }

  test('runs the supplied action and takes the key from the page', () => {
    const toggle = vi.fn();
    setup().provide({ 'player.togglePlay': toggle });
    const event = press({ key: ' ' });
    expect(toggle).toHaveBeenCalledOnce();
    expect(event.defaultPrevented).toBe(true);
  });

  test('an action nobody supplies leaves the key to the page', () => {
    setup().provide({ 'player.toggleMute': vi.fn() });
    expect(press({ key: ' ' }).defaultPrevented).toBe(false);
  });

  test('a held key acts once', () => {
    const toggle = vi.fn();
    setup().provide({ 'player.togglePlay': toggle });
    press({ key: ' ' });
    const held = press({ key: ' ', repeat: true });
    expect(toggle).toHaveBeenCalledOnce();
    expect(held.defaultPrevented).toBe(true);
  });

  test('typing in a field is left alone', () => {
    const toggle = vi.fn();
    setup().provide({ 'player.togglePlay': toggle });
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    expect(press({ key: ' ' }, field).defaultPrevented).toBe(false);
    expect(toggle).not.toHaveBeenCalled();
  });

  test('keys inside an open dialog stay the dialog’s', () => {
    const show = vi.fn();
    setup().provide({ 'shortcuts.show': show });
    document.body.innerHTML = '<div role="dialog"><button>Close</button></div>';
    const button = document.querySelector('button')!;
    button.focus();
    press({ key: '?' }, button);
    expect(show).not.toHaveBeenCalled();
  });

  test('mouse back and forward buttons', () => {
    const back = vi.fn();
    const forward = vi.fn();
    setup().provide({ 'history.back': back, 'history.forward': forward });
    document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 3 }));
    document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 4 }));
    document.body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
    expect(back).toHaveBeenCalledOnce();
    expect(forward).toHaveBeenCalledOnce();
  });

  test('the latest supplier wins until it withdraws; then the earlier one is back', () => {
    const registry = setup();
    const first = vi.fn();
    const second = vi.fn();
    registry.provide({ 'search.focus': first });
    const withdraw = registry.provide({ 'search.focus': second });
    press({ key: '/' });
    withdraw();
    press({ key: '/' });
    expect(second).toHaveBeenCalledOnce();
    expect(first).toHaveBeenCalledOnce();
  });

  test('stopping removes the listeners', () => {
    const toggle = vi.fn();
    setup().provide({ 'player.togglePlay': toggle });
    stop();
    press({ key: ' ' });
    expect(toggle).not.toHaveBeenCalled();
  });
});

describe('help dialog', () => {
  test('lists every shortcut and closes on Close and on Escape', async () => {
    const { rerender } = render(ShortcutsDialog, { props: { open: true } });
    const dialog = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    const rows = dialog.querySelectorAll('tbody tr');
    expect(rows).toHaveLength(SHORTCUTS.length);
    expect(dialog).toHaveTextContent('SpacePlay or pause');
    expect(dialog).toHaveTextContent('Ctrl+For/Search');
    expect(dialog).toHaveTextContent('Ctrl+QQuit');
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await rerender({ open: true });
    await fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
