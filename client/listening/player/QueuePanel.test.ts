import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1', PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import type { PreparedTrack } from '../api/types';
import { audioElement, currentTrackId, playerHandle, playQueue } from '../stores/enjoyerStore';
import Player from './Player.svelte';
import { setCurrentTrack, setQueue } from './playerState';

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
  setCurrentTrack('');
  setQueue({
    type: 'album',
    tracks: ['a', 'b', 'c', 'd'].map(track),
    currentTrackIndex: 1,
    id: 'al1',
  });
});

async function openQueue(current = 'b') {
  render(Player);
  setCurrentTrack(current);
  await fireEvent.click(await screen.findByRole('button', { name: 'Up next' }));
  // The panel's code is fetched when the queue is first opened.
  return screen.findByRole('dialog', { name: 'Up next' }, { timeout: 10_000 });
}

const rows = (panel: HTMLElement) =>
  within(panel)
    .getAllByRole('listitem')
    .map((row) => row.querySelector('.title')!.textContent);
const queueIds = () => get(playQueue)!.tracks.map((t) => t.id);
const list = (panel: HTMLElement) => within(panel).getByRole('list', { name: 'Play queue' });

/** What the sortable list sends at a drop: the rows in their new order and the key of the one moved. */
function drop(panel: HTMLElement, order: string[], moved: string) {
  const items = order.map((key) => ({ id: key, track: track(key.split('#')[0]!) }));
  list(panel).dispatchEvent(
    new CustomEvent('finalize', {
      detail: { items, info: { id: moved, trigger: 'droppedIntoZone', source: 'pointer' } },
    }),
  );
}

/** Spies on the play request of the player the panel belongs to. */
const spyOnPlay = () => vi.spyOn(get(playerHandle)!, 'play').mockResolvedValue();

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

  test('the panel takes the focus when it opens and gives it back to its button on Escape', async () => {
    render(Player);
    setCurrentTrack('b');
    const button = await screen.findByRole('button', { name: 'Up next' });
    button.focus();
    await fireEvent.click(button);
    const panel = await screen.findByRole('dialog', { name: 'Up next' }, { timeout: 10_000 });
    expect(document.activeElement).toBe(within(panel).getByRole('button', { name: 'Close queue' }));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Up next' })).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  test('a row pressed and moved starts a drag of the list as soon as the panel shows', async () => {
    const panel = await openQueue();
    const started = vi.fn();
    list(panel).addEventListener('consider', (event) =>
      started((event as CustomEvent).detail.info.trigger),
    );
    const title = within(panel).getByText('Song c');
    await fireEvent.mouseDown(title, { clientX: 40, clientY: 60, button: 0 });
    await fireEvent.mouseMove(window, { clientX: 40, clientY: 30 });
    expect(started).toHaveBeenCalledWith('dragStarted');
    await fireEvent.mouseUp(window, { clientX: 40, clientY: 30 });
  });

  test('a drop in a playlist holding a track twice moves that copy; the marker stays', async () => {
    setQueue({
      type: 'playlist',
      tracks: ['t041', 't017', 't041', 't090'].map(track),
      currentTrackIndex: 1,
      id: 'p1',
    });
    const panel = await openQueue('t017');
    drop(panel, ['t041#1', 't041#0', 't017#0', 't090#0'], 't041#1');
    await Promise.resolve();
    expect(queueIds()).toEqual(['t041', 't041', 't017', 't090']);
    expect(get(playQueue)!.currentTrackIndex).toBe(2);
    expect(panel.querySelector('li[aria-current="true"] .title')).toHaveTextContent('Song t017');
    // Dropped where it was: nothing changes.
    drop(panel, ['t041#0', 't041#1', 't017#0', 't090#0'], 't017#0');
    await Promise.resolve();
    expect(queueIds()).toEqual(['t041', 't041', 't017', 't090']);
  });

  test('a drag that stops without a drop leaves the rows following the queue', async () => {
    const panel = await openQueue();
    const items = get(playQueue)!.tracks.map((t) => ({ id: `${t.id}#0`, track: t }));
    list(panel).dispatchEvent(
      new CustomEvent('consider', {
        detail: { items, info: { id: 'c#0', trigger: 'dragStarted', source: 'keyboard' } },
      }),
    );
    list(panel).dispatchEvent(
      new CustomEvent('consider', {
        detail: { items, info: { id: 'c#0', trigger: 'dragStopped', source: 'keyboard' } },
      }),
    );
    await fireEvent.click(
      within(panel).getByRole('button', { name: 'Remove Song d from the queue' }),
    );
    expect(rows(panel)).toEqual(['Song a', 'Song b', 'Song c']);
  });

  test.each([
    ['a click', (row: HTMLElement) => fireEvent.click(row)],
    ['Enter', (row: HTMLElement) => fireEvent.keyDown(row, { key: 'Enter' })],
    ['Space', (row: HTMLElement) => fireEvent.keyDown(row, { key: ' ' })],
  ])('%s on a row makes it the current track and plays it', async (_name, press) => {
    const panel = await openQueue();
    const play = spyOnPlay();
    const row = within(panel).getByRole('button', { name: /^Play Song d/ });
    expect(row).toHaveAttribute('tabindex', '0');
    await press(row);
    expect(get(currentTrackId)).toBe('d');
    expect(play).toHaveBeenCalledTimes(1);
    expect(queueIds()).toEqual(['a', 'b', 'c', 'd']);
    expect(panel.querySelector('li[aria-current="true"]')).toHaveTextContent('Song d');
  });

  test('the current row offers no play button and a click on it does nothing', async () => {
    const panel = await openQueue();
    const play = spyOnPlay();
    expect(within(panel).queryByRole('button', { name: /^Play Song b/ })).toBeNull();
    await fireEvent.click(within(panel).getByText('Song b'));
    expect(play).not.toHaveBeenCalled();
    expect(get(currentTrackId)).toBe('b');
  });

  test('the move buttons reorder by keyboard, keep the focus and say where the row went', async () => {
    const panel = await openQueue();
    const button = (name: string) => within(panel).getByRole('button', { name });
    expect(button('Move Song a up')).toBeDisabled();
    expect(button('Move Song d down')).toBeDisabled();

    button('Move Song c up').focus();
    await fireEvent.click(button('Move Song c up'));
    await tick();
    expect(queueIds()).toEqual(['a', 'c', 'b', 'd']);
    expect(button('Move Song c up')).toHaveFocus();
    expect(panel).toHaveTextContent('Song c moved to position 2 of 4');

    // At the top the up button gives way: the focus goes to the row's other move button.
    await fireEvent.click(button('Move Song c up'));
    await tick();
    expect(queueIds()).toEqual(['c', 'a', 'b', 'd']);
    expect(button('Move Song c down')).toHaveFocus();

    // The current track moves too, and stays current.
    await fireEvent.click(button('Move Song b down'));
    expect(queueIds()).toEqual(['c', 'a', 'd', 'b']);
    expect(get(playQueue)!.currentTrackIndex).toBe(3);
    expect(get(currentTrackId)).toBe('b');
  });
});
