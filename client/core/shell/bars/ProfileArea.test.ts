import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));
const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));

import ProfileArea from './ProfileArea.svelte';

beforeEach(() => {
  vi.stubGlobal(
    'fetch',
    vi.fn(() => Promise.resolve(new Response('[]'))),
  );
  goto.mockClear();
});

async function openMenu() {
  render(ProfileArea);
  const avatar = screen.getByRole('button', { name: 'Profile menu' });
  avatar.focus();
  await fireEvent.click(avatar);
  return { avatar, menu: screen.getByRole('menu', { name: 'Profile menu' }) };
}

test('the menu takes the focus on its first item; arrows wrap, Home and End jump', async () => {
  await openMenu();
  const [profile, logout] = screen.getAllByRole('menuitem');
  expect(document.activeElement).toBe(profile);
  for (const [key, expected] of [
    ['ArrowDown', logout],
    ['ArrowDown', profile],
    ['ArrowUp', logout],
    ['Home', profile],
    ['End', logout],
  ] as const) {
    await fireEvent.keyDown(document.activeElement!, { key });
    expect(document.activeElement, key).toBe(expected);
  }
  await fireEvent.click(profile!);
  expect(goto).toHaveBeenCalledWith('/profile');
  expect(screen.queryByRole('menu')).toBeNull();
});

test('Escape closes the menu and gives the focus back to the avatar; Tab just closes it', async () => {
  const { avatar } = await openMenu();
  await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(screen.queryByRole('menu')).toBeNull();
  expect(document.activeElement).toBe(avatar);
  await fireEvent.click(avatar);
  await fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
  expect(screen.queryByRole('menu')).toBeNull();
  expect(avatar).toHaveAttribute('aria-expanded', 'false');
});
