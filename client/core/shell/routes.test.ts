import { expect, test } from 'vitest';
import {
  barFor,
  defaultBarItems,
  guardRedirect,
  isPublicRoute,
  skipsLoadingOverlay,
} from './routes';

test.each([
  ['/', true],
  ['/login', true],
  ['/login/', true],
  ['/register', true],
  ['/about', true],
  ['/support', true],
  ['/recovery', true],
  ['/reset-password', true],
  ['/download', true],
  ['/legal/terms', true],
  ['/news/some-slug', true],
  ['/enjoyer/albums/3', true],
  ['/creator/upload', true],
  ['/explorer/', true],
  ['/profile', false],
  ['/profile/credit', false],
  ['/verify', false],
  ['/verify/', false],
  ['/auth/google/callback', false],
  ['/nowhere', false],
  ['/login//', false],
  ['/aboutx', false],
])('%s public: %s', (path, expected) => {
  expect(isPublicRoute(path)).toBe(expected);
});

test.each([
  ['/profile/credit', false, '/login'],
  ['/verify', false, '/login'],
  ['/enjoyer', false, null],
  ['/login', true, '/'],
  ['/login/', true, '/'],
  ['/register', true, null],
  ['/profile', true, null],
])('guard on %s (signed in: %s) → %s', (path, signedIn, expected) => {
  expect(guardRedirect(path, signedIn)).toBe(expected);
});

test.each([
  ['/enjoyer/track/1', 'enjoyer'],
  ['/explorer', 'explorer'],
  ['/creator/upload', 'creator'],
  ['/profile', 'default'],
  ['/', 'default'],
  ['/news', 'default'],
])('bar for %s is %s', (path, bar) => {
  expect(barFor(path)).toBe(bar);
});

test.each([
  ['/profile/security', 'sections'],
  ['/profile/', 'sections'],
  ['/', 'public'],
  ['/creator', 'public'],
  ['/legal/terms', 'public'],
  ['/news/x', 'public'],
  ['/recovery', 'none'],
  ['/verify', 'none'],
  ['/profiles', 'none'],
])('default bar items on %s: %s', (path, items) => {
  expect(defaultBarItems(path)).toBe(items);
});

test.each([
  ['/legal', true],
  ['/news/x', true],
  ['/profile', false],
])('%s skips the loading overlay: %s', (path, expected) => {
  expect(skipsLoadingOverlay(path)).toBe(expected);
});
