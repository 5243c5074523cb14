import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { addToast, clearToasts, dismissToast, toasts } from './toastStore';

beforeEach(() => {
  vi.useFakeTimers();
  clearToasts();
});
afterEach(() => vi.useRealTimers());

test('a message alone gives a dismissible info toast that stays until closed', () => {
  const id = addToast({ message: 'hello' });
  vi.advanceTimersByTime(60_000);
  expect(get(toasts)).toEqual([
    { id, type: 'info', dismissible: true, timeout: 3000, message: 'hello' },
  ]);
  dismissToast(id);
  expect(get(toasts)).toEqual([]);
});

test("the caller's timeout removes the toast; closing it earlier leaves the timer harmless", () => {
  addToast({ message: 'e', type: 'error', timeout: 5000 });
  const closed = addToast({ message: 'c', timeout: 5000 });
  dismissToast(closed);
  vi.advanceTimersByTime(4999);
  expect(get(toasts).map((t) => t.message)).toEqual(['e']);
  vi.advanceTimersByTime(1);
  expect(get(toasts)).toEqual([]);
});

test('newest first, and ids stay unique among the toasts on screen even when random draws collide', () => {
  const draws = [0.1234, 0.1234, 0.1234, 0.5, 0.9];
  vi.spyOn(Math, 'random').mockImplementation(() => draws.shift() ?? 0.7);
  addToast({ message: 'one' });
  addToast({ message: 'two' });
  addToast({ message: 'three' });
  const list = get(toasts);
  expect(list.map((t) => t.message)).toEqual(['three', 'two', 'one']);
  expect(new Set(list.map((t) => t.id)).size).toBe(3);
  dismissToast(list[1]!.id);
  expect(get(toasts).map((t) => t.message)).toEqual(['three', 'one']);
});

test('a given id wins, and its timeout removes that toast', () => {
  addToast({ id: 42, message: 'x', timeout: 100 });
  expect(get(toasts)[0]!.id).toBe(42);
  vi.advanceTimersByTime(100);
  expect(get(toasts)).toEqual([]);
});
