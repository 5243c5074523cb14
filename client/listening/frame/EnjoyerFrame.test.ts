import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({
  env: {
    PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1',
    PUBLIC_SERVER_WEBSOCKET: 'ws://svc.test',
    PUBLIC_DEV_MOCK: 'false',
  },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$app/state', () => ({ page: { url: new URL('http://app.test/enjoyer') } }));

import { userStore } from '$core/session/userStore';
import { currentTrackId, myPlaylists } from '../stores/enjoyerStore';
import EnjoyerFrame from './EnjoyerFrame.svelte';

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
  currentTrackId.set('');
  myPlaylists.set([]);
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
});
