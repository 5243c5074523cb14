import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: {
    PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1',
    PUBLIC_SERVER_WEBSOCKET: 'ws://svc.test',
    PUBLIC_DEV_MOCK: 'false',
  },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn(), preloadCode: vi.fn(async () => {}) }));
vi.mock('$app/state', () => ({ page: { url: new URL('http://app.test/enjoyer') } }));

import { userStore } from '$core/session/userStore';
import { audioElement, trackList } from '../stores/enjoyerStore';
import { prepareTrack } from '../api/utils';
import { setPlaylists } from '../playlists/libraryState';
import EnjoyerFrame from './EnjoyerFrame.svelte';
import { setCurrentTrack, setQueue } from '../player/playerState';

class FakeSocket {
  static all: FakeSocket[] = [];
  readyState = 0;
  onopen = null;
  onclose = null;
  onerror = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send() {}
  close() {
    this.closed = true;
  }
}

const children = createRawSnippet(() => ({ render: () => '<p>screen</p>' }));

beforeEach(() => {
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.stubGlobal(
    'fetch',
    vi.fn(
      async () =>
        new Response(
          JSON.stringify([
            { id: 'p1', name: 'Night Drive', track_ids: ['1', '2'] },
            { id: 'p2', name: 'Morning', track_ids: [] },
          ]),
        ),
    ),
  );
  setCurrentTrack('');
  setPlaylists([]);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  userStore.set({ user: null, jwt: null });
});

describe('section frame', () => {
  test('signed out: a log-in link, no listening socket', () => {
    render(EnjoyerFrame, { props: { children } });
    expect(screen.getByText('screen')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Log in for more' })).toHaveAttribute('href', '/login');
    expect(FakeSocket.all).toHaveLength(0);
  });

  test('the player toggle shows only once a track is in the player', async () => {
    render(EnjoyerFrame, { props: { children } });
    expect(screen.queryByRole('button', { name: 'Toggle player' })).toBeNull();
    setCurrentTrack('1');
    expect(await screen.findByRole('button', { name: 'Toggle player' })).toBeInTheDocument();
    setCurrentTrack('');
    await vi.waitFor(() =>
      expect(screen.queryByRole('button', { name: 'Toggle player' })).toBeNull(),
    );
  });

  test('a sign-in during the visit opens the report and loads the playlists; leaving closes it', async () => {
    const { unmount } = render(EnjoyerFrame, { props: { children } });
    userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
    expect(await screen.findByText('Night Drive')).toBeInTheDocument();
    expect(screen.getByText('2 TRACKS')).toBeInTheDocument();
    expect(FakeSocket.all.map((s) => s.url)).toEqual(['ws://svc.test/listening?token=tok']);

    vi.useFakeTimers();
    await fireEvent.input(screen.getByPlaceholderText('Filter...'), {
      target: { value: 'MORN' },
    });
    vi.advanceTimersByTime(200);
    await vi.runOnlyPendingTimersAsync();
    expect(screen.queryByText('Night Drive')).toBeNull();
    expect(screen.getByText('Morning')).toBeInTheDocument();

    unmount();
    expect(FakeSocket.all[0]!.closed).toBe(true);
  });

  test("the player's add-to-playlist button opens the popup for the current track", async () => {
    userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
    const track = prepareTrack({
      id: 't1',
      title: 'Long Night',
      artists: [],
      elo: 1,
      tags: [],
      duration: '1:00',
      album_id: null,
      album_title: null,
      album_pic_url: null,
      audioUrl: 'http://svc.test/a/t1.mp3',
    });
    trackList.set([track]);
    setQueue({ type: 'album', tracks: [track], currentTrackIndex: 0, id: 'al1' });
    render(EnjoyerFrame, { props: { children } });
    await screen.findByText('Night Drive');
    setCurrentTrack('t1');
    const region = await screen.findByRole('region', { name: 'Player' });
    get(audioElement)!.dispatchEvent(new Event('canplay'));
    const add = within(region).getByRole('button', { name: 'Add to playlist' });
    await vi.waitFor(() => expect(add).toBeEnabled());
    await fireEvent.click(add);
    const popup = screen.getByRole('dialog', { name: 'Add to playlist' });
    expect(within(popup).getByRole('button', { name: 'Morning' })).toBeInTheDocument();
    await fireEvent.click(within(popup).getByRole('button', { name: 'CANCEL' }));
    expect(screen.queryByRole('dialog', { name: 'Add to playlist' })).toBeNull();
  });
});
