import { describe, expect, test } from 'vitest';
import { createRouteMemory, isRememberedRoute, lastRouteKey } from './lastRoute';
import { memoryStorage } from '$core/testing/memoryStorage';

describe('which addresses are kept', () => {
  test.each([
    ['/enjoyer/albums/al01', true],
    ['/profile/credit', true],
    ['/', true],
    ['/login', false],
    ['/register', false],
    ['/reset-password', false],
    ['/verify', false],
    ['/auth/google/callback', false],
    ['/loginx', true],
    ['//evil.test/x', false],
    ['enjoyer', false],
  ])('%s → %s', (path, kept) => expect(isRememberedRoute(path)).toBe(kept));
});

describe('coming back', () => {
  test('a user found at start on the start address goes back to their last address, which is not overwritten by "/"', () => {
    const storage = memoryStorage({ [lastRouteKey(7)]: '/enjoyer/liked' });
    const memory = createRouteMemory(storage);
    expect(memory.follow('/', null)).toBeNull();
    expect(memory.follow('/', 7)).toBe('/enjoyer/liked');
    expect(storage.getItem(lastRouteKey(7))).toBe('/enjoyer/liked');
    expect(memory.follow('/enjoyer/liked', 7)).toBeNull();
    expect(memory.follow('/enjoyer/playlists/p1', 7)).toBeNull();
    expect(storage.getItem(lastRouteKey(7))).toBe('/enjoyer/playlists/p1');
  });

  test.each<[string, Record<string, string>, string, string | number, string | null]>([
    ['another user', { [lastRouteKey(7)]: '/enjoyer/liked' }, '/', 8, null],
    ['a start at another address', { [lastRouteKey(7)]: '/enjoyer/liked' }, '/news', 7, null],
    ['a stored sign-in screen', { [lastRouteKey(7)]: '/reset-password' }, '/', 7, null],
    ['a stored foreign address', { [lastRouteKey(7)]: '//evil.test/' }, '/', 7, null],
    ['nothing stored', {}, '/', 7, null],
  ])('%s: no move', (_name, entries, path, user, target) => {
    expect(createRouteMemory(memoryStorage(entries)).follow(path, user)).toBe(target);
  });

  test('only once per run: a later sign-in on the start address stays there', () => {
    const storage = memoryStorage({ [lastRouteKey(7)]: '/enjoyer/liked' });
    const memory = createRouteMemory(storage);
    expect(memory.follow('/login', 7)).toBeNull();
    expect(memory.follow('/', 7)).toBeNull();
    expect(storage.getItem(lastRouteKey(7))).toBe('/');
  });

  test('signed out, nothing is written; the user’s address stays theirs', () => {
    const storage = memoryStorage();
    const memory = createRouteMemory(storage);
    memory.follow('/enjoyer/liked', 7);
    memory.follow('/about', null);
    memory.follow('/news', 8);
    expect(storage.getItem(lastRouteKey(7))).toBe('/enjoyer/liked');
    expect(storage.getItem(lastRouteKey(8))).toBe('/news');
    expect(storage.length).toBe(2);
  });
});
