import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import type { PreparedTrack } from '../api/types';
import { audioElement, currentTrackId, playQueue } from '../stores/enjoyerStore';
import Player from './Player.svelte';

const track = (id: string) =>
  ({
    id,
    title: `Song ${id}`,
    artists: [{ id: 'ar1', name: 'Nova', pic_url: null }],
    elo: 1000,
    tags: [],
    duration: '3:00',
    album_id: 'al1',
    album_title: 'Night Drive',
    album_pic_url: null,
    is_playing: false,
    is_displayed: true,
    url: null,
    magnet: null,
    torrentFile: null,
    audioUrl: `http://svc.test/a/${id}.mp3`,
  }) as PreparedTrack;

beforeEach(() => {
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  currentTrackId.set('');
  playQueue.set({
    type: 'album',
    tracks: ['a', 'b', 'c', 'd'].map(track),
    currentTrackIndex: 1,
    id: 'al1',
  });
});

async function openQueue() {
  render(Player);
  currentTrackId.set('b');
  await fireEvent.click(await screen.findByRole('button', { name: 'Up next' }));
  // The panel's code is fetched when the queue is first opened.
  return screen.findByRole('dialog', { name: 'Up next' }, { timeout: 10_000 });
}

const rows = (panel: HTMLElement) =>
  within(panel)
    .getAllByRole('listitem')
    .map((row) => row.querySelector('.title')!.textContent);
const queueIds = () => get(playQueue)!.tracks.map((t) => t.id);

describe('up next', () => {
  test('lists the queue in order with the current track marked and not removable', async () => {
    const panel = await openQueue();
    expect(rows(panel)).toEqual(['Song a', 'Song b', 'Song c', 'Song d']);
    const current = within(panel)
      .getAllByRole('listitem')
      .filter((row) => row.getAttribute('aria-current') === 'true');
    expect(current).toHaveLength(1);
    expect(current[0]).toHaveTextContent('Song b');
    expect(within(current[0]!).getByLabelText('Now playing')).toBeInTheDocument();
    expect(
      within(panel).queryByRole('button', { name: 'Remove Song b from the queue' }),
    ).toBeNull();
    expect(within(panel).queryByText(/Shuffle is on/)).toBeNull();
  });

  test('remove, drop at a new place and clear upcoming change the queue, not the track', async () => {
    const panel = await openQueue();
    const element = get(audioElement);
    await fireEvent.click(
      within(panel).getByRole('button', { name: 'Remove Song c from the queue' }),
    );
    expect(queueIds()).toEqual(['a', 'b', 'd']);
    expect(rows(panel)).toEqual(['Song a', 'Song b', 'Song d']);

    // The sortable list reports a drop of "a" after "d".
    const list = within(panel).getByRole('list', { name: 'Play queue' });
    const [a, b, d] = get(playQueue)!.tracks;
    const items = [b, d, a].map((t) => ({ id: `${t!.id}#0`, track: t }));
    list.dispatchEvent(
      new CustomEvent('finalize', {
        detail: { items, info: { id: 'a#0', trigger: 'droppedIntoZone' } },
      }),
    );
    await Promise.resolve();
    expect(queueIds()).toEqual(['b', 'd', 'a']);
    expect(get(playQueue)!.currentTrackIndex).toBe(0);
    expect(rows(panel)).toEqual(['Song b', 'Song d', 'Song a']);

    await fireEvent.click(within(panel).getByRole('button', { name: 'Clear upcoming' }));
    expect(queueIds()).toEqual(['b']);
    expect(within(panel).getByRole('button', { name: 'Clear upcoming' })).toBeDisabled();
    expect(get(currentTrackId)).toBe('b');
    expect(get(audioElement)).toBe(element);
  });

  test('with shuffle on the panel says the next track is drawn at random; Escape closes it', async () => {
    const panel = await openQueue();
    await fireEvent.click(screen.getByRole('button', { name: 'Shuffle' }));
    expect(panel).toHaveTextContent('Shuffle is on');
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Up next' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Up next' })).toHaveAttribute(
      'aria-expanded',
      'false',
    );
  });
});
