import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { userStore } from '$core/session/userStore';
import { currentTrackId, playQueue, trackList } from '../stores/enjoyerStore';
import ArtistScreen from './ArtistScreen.svelte';
import { fakeFetch } from './fakeFetch';
import { publishHandle, setCurrentTrack, setQueue } from '../player/playerState';

const nova = { id: 'ar1', name: 'Nova', pic_url: null };
const track = (id: string, elo: number, created_at: string) => ({
  id,
  title: `Song ${id}`,
  artists: [nova],
  elo,
  tags: [],
  duration: '3:00',
  album_id: null,
  album_title: null,
  album_pic_url: null,
  created_at,
});
const artist = {
  ...nova,
  owner_id: 7,
  instagram: 'nova.sounds',
  best_track_rank: 4,
  top_percent: 15,
  tag_stats: { Synth: 62.6 },
  created_at: '2024-03-10T00:00:00Z',
};
const routes = () => ({
  'GET /tracks/artist/ar1': {
    artist,
    tracks: [track('old', 1500, '2023-01-01'), track('new', 1100, '2025-06-01')],
  },
  'GET /albums/by-artist/ar1': { albums: [] },
  'GET /tracks/new': track('new', 1100, '2025-06-01'),
  'PATCH /artists/ar1': {},
});

let play: ReturnType<typeof vi.fn>;

beforeEach(() => {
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

const ids = () => get(trackList).map((t) => t.id);

describe('artist screen', () => {
  test('tabs change the order of the rows and of PLAY TOP TRACKS; counters and cards', async () => {
    fakeFetch('http://svc.test/v1', routes());
    render(ArtistScreen, { props: { artistId: 'ar1' } });
    expect(await screen.findByRole('heading', { name: 'Nova' })).toBeInTheDocument();
    expect(ids()).toEqual(['old', 'new']);
    expect(screen.getByText('#4')).toBeInTheDocument();
    expect(screen.getByText('TOP 15%')).toBeInTheDocument();
    expect(screen.getByText('OF BRENNAVOX')).toBeInTheDocument();
    expect(screen.getByText('Joined March 2024')).toBeInTheDocument();
    expect(screen.getByText('6.3')).toBeInTheDocument();
    const link = screen.getByRole('link', { name: /@nova\.sounds/ });
    expect(link).toHaveAttribute('href', 'https://www.instagram.com/nova.sounds');
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');

    await fireEvent.click(screen.getByRole('tab', { name: 'LATEST' }));
    expect(ids()).toEqual(['new', 'old']);
    await fireEvent.click(screen.getByRole('button', { name: 'PLAY TOP TRACKS' }));
    expect(get(currentTrackId)).toBe('new');
    expect(get(playQueue)).toMatchObject({ type: 'artist', id: 'ar1', currentTrackIndex: 0 });

    await fireEvent.click(screen.getByRole('tab', { name: 'ALBUMS' }));
    expect(screen.getByText('No albums found for this artist.')).toBeInTheDocument();
  });

  test('a `play` query loads the named track into the player without starting it', async () => {
    const { calls } = fakeFetch('http://svc.test/v1', routes());
    render(ArtistScreen, { props: { artistId: 'ar1', playId: 'new' } });
    await waitFor(() => expect(get(currentTrackId)).toBe('new'));
    expect(calls.some((c) => c.path === '/tracks/new')).toBe(true);
    expect(get(playQueue)).toMatchObject({ type: 'artist', id: 'ar1', currentTrackIndex: 1 });
    expect(play).not.toHaveBeenCalled();
  });

  test('a `play` query naming a track of another artist is ignored', async () => {
    const { calls } = fakeFetch('http://svc.test/v1', routes());
    render(ArtistScreen, { props: { artistId: 'ar1', playId: 'elsewhere' } });
    await screen.findByRole('heading', { name: 'Nova' });
    await waitFor(() => expect(calls.some((c) => c.path.startsWith('/albums'))).toBe(true));
    expect(get(currentTrackId)).toBe('');
    expect(calls.some((c) => c.path === '/tracks/elsewhere')).toBe(false);
  });

  test('the owner renames the artist; others see no EDIT', async () => {
    const { calls } = fakeFetch('http://svc.test/v1', routes());
    render(ArtistScreen, { props: { artistId: 'ar1' } });
    await fireEvent.click(await screen.findByRole('button', { name: 'EDIT' }));
    const field = screen.getByPlaceholderText('Artist name');
    expect(field).toHaveValue('Nova');
    await fireEvent.input(field, { target: { value: 'Nova Prime' } });
    await fireEvent.click(screen.getByRole('button', { name: 'SAVE' }));
    expect(await screen.findByRole('heading', { name: 'Nova Prime' })).toBeInTheDocument();
    expect(calls.find((c) => c.method === 'PATCH')).toMatchObject({
      path: '/artists/ar1',
      body: { name: 'Nova Prime' },
    });
  });

  test.each([
    ['an accepted picture is uploaded before the rename', 200, ['POST', 'PATCH'], 'Nova Prime'],
    ['a refused picture keeps editing open and renames nothing', 413, ['POST'], null],
  ])('%s', async (_name, status, methods, heading) => {
    const { calls } = fakeFetch('http://svc.test/v1', {
      ...routes(),
      'POST /artists/change-pic/ar1': new Response(
        JSON.stringify(
          status === 200 ? { pic_url: 'http://cdn.test/new.jpg' } : { detail: 'Too big' },
        ),
        { status },
      ),
    });
    render(ArtistScreen, { props: { artistId: 'ar1' } });
    await fireEvent.click(await screen.findByRole('button', { name: 'EDIT' }));
    const file = new File(['x'], 'face.jpg', { type: 'image/jpeg' });
    await fireEvent.change(screen.getByLabelText(/Choose picture/), { target: { files: [file] } });
    await fireEvent.input(screen.getByPlaceholderText('Artist name'), {
      target: { value: 'Nova Prime' },
    });
    await fireEvent.click(screen.getByRole('button', { name: 'SAVE' }));
    await waitFor(() =>
      expect(
        calls
          .filter((c) => c.path !== '/tracks/artist/ar1' && !c.path.startsWith('/albums'))
          .map((c) => c.method),
      ).toEqual(methods),
    );
    if (heading) {
      expect(await screen.findByRole('heading', { name: heading })).toBeInTheDocument();
    } else {
      expect(await screen.findByText('Too big')).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'SAVE' })).toBeInTheDocument();
    }
  });

  test('another user sees no EDIT; an unknown artist reads not found', async () => {
    userStore.set({ user: { user_id: 8 }, jwt: 'tok' });
    fakeFetch('http://svc.test/v1', routes());
    const view = render(ArtistScreen, { props: { artistId: 'ar1' } });
    await screen.findByRole('heading', { name: 'Nova' });
    expect(screen.queryByRole('button', { name: 'EDIT' })).toBeNull();
    view.unmount();
    render(ArtistScreen, { props: { artistId: 'nobody' } });
    expect(await screen.findByText('404 — Artist not found.')).toBeInTheDocument();
  });
});
