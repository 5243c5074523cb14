import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const { userStore } = await import('$core/session/userStore');
const { creatorApi } = await import('../api/creatorApi');
const { default: ArtistSelector } = await import('./ArtistSelector.svelte');

const artist = (n: number) => ({
  id: `a${n}`,
  name: `Artist ${n}`,
  owner_id: 7,
  owner_name: 'me',
  picture_src: '',
});

beforeEach(() => {
  userStore.set({ user: { user_id: 7, username: 'me' }, jwt: 'tok' });
});

test('the own artists page on past the first ten', async () => {
  const all = Array.from({ length: 12 }, (_, i) => artist(i + 1));
  const search = vi
    .spyOn(creatorApi, 'searchArtists')
    .mockImplementation(async (_t, _s, _uid, page = 1) => ({
      data: { artists: all.slice((page - 1) * 10, page * 10), hasMore: page * 10 < all.length },
    }));
  render(ArtistSelector, { chosen: [], onpick: () => {} });
  await fireEvent.click(screen.getByRole('button', { name: 'Your Artists' }));
  const list = () => within(screen.getByRole('list'));
  await vi.waitFor(() => expect(list().getAllByRole('button')).toHaveLength(10));
  await fireEvent.click(screen.getByRole('button', { name: 'Show more artists' }));
  await vi.waitFor(() => expect(list().getAllByRole('button')).toHaveLength(12));
  expect(list().getByText('Artist 12')).toBeInTheDocument();
  expect(screen.queryByRole('button', { name: 'Show more artists' })).toBeNull();
  expect(search).toHaveBeenLastCalledWith('tok', '', 7, 2);
});
