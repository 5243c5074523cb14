import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn(async () => {}) }));

import { goto } from '$app/navigation';
import { userStore } from '$core/session/userStore';
import { toasts } from '$core/toast/toastStore';
import { fakeFetch } from '../screens/fakeFetch';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import { forgetLibrary, myPlaylists, playlistOrderChanged, setPlaylists } from './libraryState';
import PlaylistScreen from './PlaylistScreen.svelte';
import { publishHandle, setCurrentTrack, setQueue } from '../player/playerState';

const track = (id: string) => ({
  id,
  title: `Song ${id}`,
  artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
  elo: 1000,
  tags: [],
  duration: '3:00',
  album_id: null,
  album_title: null,
  album_pic_url: null,
});
const playlist = (extra: object = {}) => ({
  id: 'p1',
  name: 'Road Trip',
  track_ids: ['a', 'b', 'c'],
  owner_id: 7,
  owner_name: 'me',
  is_special: false,
  ...extra,
});
const service = (extra: object = {}) =>
  fakeFetch('http://svc.test/v1', {
    'GET /tracks/playlist/p1': {
      playlist: playlist(extra),
      tracks: [track('a'), track('b'), track('c')],
    },
    'PATCH /playlists/p1': {},
    'DELETE /playlists/p1': {},
    'DELETE /playlists/tracks/p1/b': {},
    'POST /playlists/tracks/p2/a': {},
  });
const messages = () => get(toasts).map((t) => t.message);

beforeEach(() => {
  vi.mocked(goto).mockClear();
  toasts.set([]);
  forgetLibrary();
  setQueue(null);
  setCurrentTrack('');
  publishHandle({ play: vi.fn(async () => {}), pause: vi.fn() });
  setPlaylists([playlist(), { id: 'p2', name: 'Other', track_ids: [] }]);
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  userStore.set({ user: null, jwt: null });
});

async function openEdit() {
  await fireEvent.click(await screen.findByRole('button', { name: 'EDIT' }));
  return screen.getByPlaceholderText('Name of your playlist');
}

describe('playlist screen', () => {
  test.each([
    ['a special playlist', { is_special: true }, 7],
    ["another user's playlist", { owner_id: 8 }, 7],
    ['a signed-out visitor', {}, null],
  ])('%s shows no EDIT', async (_name, extra, userId) => {
    if (userId === null) userStore.set({ user: null, jwt: null });
    service(extra);
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await screen.findByRole('heading', { name: 'Road Trip' });
    expect(screen.queryByRole('button', { name: 'EDIT' })).toBeNull();
  });

  test('SAVE EDIT without a drag sends the name and null orders; the new name shows everywhere', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    const field = await openEdit();
    expect(field).toHaveValue('Road Trip');
    await fireEvent.input(field, { target: { value: "Trip #2 - Kai's" } });
    await fireEvent.click(screen.getByRole('button', { name: 'SAVE EDIT' }));
    expect(await screen.findByRole('heading', { name: "Trip #2 - Kai's" })).toBeInTheDocument();
    expect(calls.find((c) => c.method === 'PATCH')!.body).toEqual({
      name: "Trip #2 - Kai's",
      track_orders: null,
    });
    expect(get(myPlaylists)[0]!.name).toBe("Trip #2 - Kai's");
  });

  test('a name breaking the rule never reaches the service and keeps edit mode', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await fireEvent.input(await openEdit(), { target: { value: 'Rock & Roll!' } });
    await fireEvent.click(screen.getByRole('button', { name: 'SAVE EDIT' }));
    expect(messages()).toEqual([
      'Failed to edit playlist, please use only alphanumeric characters, hyphens, apostrophes and hashes.',
    ]);
    expect(calls.some((c) => c.method === 'PATCH')).toBe(false);
    expect(screen.getByRole('button', { name: 'SAVE EDIT' })).toBeInTheDocument();
  });

  test('a drop in the middle reorders the list and SAVE EDIT sends the new order', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await openEdit();
    const zone = screen.getByRole('list', { name: 'Tracks in order' });
    const [a, b, c] = get(trackList);
    const items = [a, c, b].map((t) => ({ id: `${t!.id}#0`, track: t }));
    zone.dispatchEvent(
      new CustomEvent('finalize', { detail: { items, info: { trigger: 'droppedIntoZone' } } }),
    );
    expect(get(trackList).map((t) => t.id)).toEqual(['a', 'c', 'b']);
    expect(get(playlistOrderChanged)).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: 'SAVE EDIT' }));
    await waitFor(() => expect(calls.some((c) => c.method === 'PATCH')).toBe(true));
    expect(calls.find((c) => c.method === 'PATCH')!.body).toMatchObject({
      track_orders: [
        { track_id: 'a', track_order: 0 },
        { track_id: 'c', track_order: 1 },
        { track_id: 'b', track_order: 2 },
      ],
    });
  });

  test('removing a row takes effect at once, in the list and in the sidebar count', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await openEdit();
    await fireEvent.click(screen.getByRole('button', { name: 'Remove Song b' }));
    await waitFor(() => expect(get(trackList).map((t) => t.id)).toEqual(['a', 'c']));
    expect(calls.some((c) => c.method === 'DELETE' && c.path === '/playlists/tracks/p1/b')).toBe(
      true,
    );
    expect(get(myPlaylists)[0]!.track_ids).toEqual(['a', 'c']);
    expect(messages()).toContain("Removed 'Song b' from the playlist");
  });

  test('deleting asks first, then leaves for the home screen', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await openEdit();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete playlist' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Playlist' });
    expect(dialog).toHaveTextContent('Are you sure you want to delete this playlist?');
    await fireEvent.click(within(dialog).getByRole('button', { name: "Yes, I'm sure" }));
    await waitFor(() => expect(goto).toHaveBeenCalledWith('/enjoyer'));
    expect(calls.some((c) => c.method === 'DELETE' && c.path === '/playlists/p1')).toBe(true);
    expect(get(myPlaylists).map((p) => p.id)).toEqual(['p2']);
    expect(messages()).toContain('Successfully deleted playlist.');
  });

  test('the "+" of a row opens the popup; choosing a playlist adds the track and closes it', async () => {
    const { calls } = service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await screen.findByText('Song a');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Add to playlist' })[0]!);
    const popup = screen.getByRole('dialog', { name: 'Add to playlist' });
    expect(within(popup).getByRole('button', { name: /Create new playlist/ })).toBeInTheDocument();
    expect(document.body.style.overflow).toBe('hidden');
    await fireEvent.click(within(popup).getByRole('button', { name: 'Other' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls.some((c) => c.method === 'POST' && c.path === '/playlists/tracks/p2/a')).toBe(
      true,
    );
    expect(get(myPlaylists)[1]!.track_ids).toEqual(['a']);
    expect(document.body.style.overflow).toBe('');
  });

  test('PLAY ALL queues the playlist from its first track', async () => {
    service();
    render(PlaylistScreen, { props: { playlistId: 'p1' } });
    await fireEvent.click((await screen.findAllByRole('button', { name: 'PLAY ALL' }))[0]!);
    expect(get(playQueue)).toMatchObject({ type: 'playlist', id: 'p1', currentTrackIndex: 0 });
    expect(get(currentTrackId)).toBe('a');
  });
});
