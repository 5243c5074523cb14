import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { userStore } from '$core/session/userStore';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import AlbumScreen from './AlbumScreen.svelte';
import { releaseLabel } from './screenActions';
import { publishHandle, setCurrentTrack, setQueue } from '../player/playerState';

const album = (releaseDate: string) => ({
  id: 'al1',
  title: 'Night Drive',
  artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
  pic_url: 'http://cdn.test/al1.jpg',
  releaseDate,
  tracks: ['1', '2'].map((id) => ({
    id,
    title: `Song ${id}`,
    artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
    elo: 1200,
    tags: ['synth'],
    duration: '3:07',
    album_id: 'al1',
    album_title: 'Night Drive',
    album_pic_url: null,
  })),
});

let fetchMock: ReturnType<typeof vi.fn>;
let play: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  play = vi.fn(async () => {});
  publishHandle({ play, pause: vi.fn() });
  setQueue(null);
  setCurrentTrack('');
  userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  userStore.set({ user: null, jwt: null });
});

test.each([
  ['2025-03-14', 'March 2025'],
  ['None', null],
  ['', null],
  ['someday', 'someday'],
])('release label of %j', (date, label) => {
  expect(releaseLabel(date)).toBe(label);
});

describe('album screen', () => {
  test('shows the album, its tracks, and plays a row as an album queue', async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify(album('2025-03-14'))));
    render(AlbumScreen, { props: { albumId: 'al1' } });
    expect(await screen.findByRole('heading', { name: 'Night Drive' })).toBeInTheDocument();
    expect(fetchMock.mock.calls[0]![0]).toBe('http://svc.test/v1/tracks/albums/al1');
    expect(screen.getByText('RELEASED March 2025')).toBeInTheDocument();
    expect(screen.getByText('2 TRACKS')).toBeInTheDocument();
    expect(document.title).toBe('Night Drive — Brennavox');
    await fireEvent.click(screen.getByText('Song 2'));
    expect(get(playQueue)).toMatchObject({ type: 'album', id: 'al1', currentTrackIndex: 1 });
    expect(get(currentTrackId)).toBe('2');
    expect(play).toHaveBeenCalled();
  });

  test('PLAY ALL starts from the first track; "None" shows no release line', async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify(album('None'))));
    render(AlbumScreen, { props: { albumId: 'al1' } });
    await fireEvent.click(await screen.findByRole('button', { name: 'PLAY ALL' }));
    expect(screen.queryByText(/RELEASED/)).toBeNull();
    expect(get(playQueue)).toMatchObject({ type: 'album', id: 'al1', currentTrackIndex: 0 });
    expect(get(currentTrackId)).toBe('1');
  });

  test('the owner turns the cover into a picture choice that uploads at once', async () => {
    fetchMock.mockImplementation(async (url: string) =>
      String(url).includes('change-pic')
        ? new Response(JSON.stringify({ pic_url: 'http://cdn.test/new.jpg' }))
        : new Response(JSON.stringify({ ...album('None'), owner_id: 7 })),
    );
    render(AlbumScreen, { props: { albumId: 'al1' } });
    await fireEvent.click(await screen.findByRole('button', { name: 'EDIT' }));
    expect(screen.getByRole('button', { name: 'DONE' })).toBeInTheDocument();
    const file = new File(['x'], 'cover.jpg', { type: 'image/jpeg' });
    await fireEvent.change(screen.getByLabelText(/Choose picture/), { target: { files: [file] } });
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    const [url, init] = fetchMock.mock.calls[1]!;
    expect(url).toBe('http://svc.test/v1/albums/change-pic/al1');
    expect(init.headers).toEqual({ Authorization: 'Bearer tok' });
    expect((init.body as FormData).get('file')).toBeInstanceOf(File);
  });

  test('another user sees no EDIT', async () => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify({ ...album('None'), owner_id: 8 })));
    render(AlbumScreen, { props: { albumId: 'al1' } });
    await screen.findByRole('heading', { name: 'Night Drive' });
    expect(screen.queryByRole('button', { name: 'EDIT' })).toBeNull();
  });

  test('signed out, a row asks to log in instead of playing', async () => {
    userStore.set({ user: null, jwt: null });
    fetchMock.mockResolvedValue(new Response(JSON.stringify(album('None'))));
    render(AlbumScreen, { props: { albumId: 'al1' } });
    await fireEvent.click(await screen.findByText('Song 1'));
    expect(screen.getByRole('dialog', { name: 'Login Required' })).toBeInTheDocument();
    expect(get(playQueue)).toBeNull();
  });

  test.each([
    ['an error status', () => fetchMock.mockResolvedValue(new Response('{}', { status: 404 }))],
    ['a network failure', () => fetchMock.mockRejectedValue(new TypeError('offline'))],
  ])('%s shows "404 — Album not found."', async (_n, arrange) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    arrange();
    render(AlbumScreen, { props: { albumId: 'zz' } });
    expect(await screen.findByText('404 — Album not found.')).toBeInTheDocument();
    expect(get(trackList)).toEqual([]);
  });
});
