import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { userStore } from '$core/session/userStore';
import type { PreparedTrack } from '../api/types';
import { trackList } from '../stores/enjoyerStore';
import TrackList from './TrackList.svelte';
import { listTrack } from './listTrack';
import { publishHandle } from '../player/playerState';

const tracks = ['1', '2', '3'].map((id) => listTrack(id, `Song ${id}`));
const warm = vi.fn();
const row = (id: string) => screen.getByText(`Song ${id}`).closest('[role=row]')!;
const warmed = () => warm.mock.calls.map(([track]) => (track as PreparedTrack).id);

beforeEach(() => {
  vi.useFakeTimers();
  warm.mockClear();
  userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
  publishHandle({ play: vi.fn(async () => {}), pause: vi.fn(), warm });
  trackList.set(tracks);
});
afterEach(() => {
  trackList.set([]);
  publishHandle(null);
  userStore.set({ user: null, jwt: null });
  vi.useRealTimers();
});

test('a pointer sweeping across the rows asks for the address of the one it rests on only', async () => {
  render(TrackList);
  for (const id of ['1', '2', '3']) {
    await fireEvent.mouseEnter(row(id));
    vi.advanceTimersByTime(100);
  }
  expect(warm).not.toHaveBeenCalled();
  vi.advanceTimersByTime(200);
  expect(warmed()).toEqual(['3']);
});

test('a click before the pointer has rested asks nothing ahead (the play asks); signed out nothing is asked', async () => {
  render(TrackList);
  await fireEvent.mouseEnter(row('2'));
  await fireEvent.click(row('2'));
  vi.advanceTimersByTime(500);
  expect(warm).not.toHaveBeenCalled();
  userStore.set({ user: null, jwt: null });
  await fireEvent.mouseEnter(row('1'));
  vi.advanceTimersByTime(500);
  expect(warm).not.toHaveBeenCalled();
});

test("a row's tags scroll only while the pointer is on the row", async () => {
  trackList.set([listTrack('1', 'Song 1', ['synth', 'dark', 'slow'])]);
  render(TrackList);
  const tags = row('1').querySelector('[title="synth · dark · slow"]')!;
  expect(tags).not.toHaveClass('running');
  await fireEvent.mouseEnter(row('1'));
  expect(tags).toHaveClass('running');
  await fireEvent.mouseLeave(row('1'));
  expect(tags).not.toHaveClass('running');
});

test('ratings read as whole numbers, not as the service sends them', () => {
  trackList.set([{ ...listTrack('4', 'Song 4'), elo: 1303.36 }]);
  render(TrackList);
  const rating = row('4').querySelector('.rating');
  expect(rating).toHaveTextContent(/^1303$/);
});

test('in edit mode only the editor shows: no table and no empty column headers around it', async () => {
  const { createRawSnippet } = await import('svelte');
  const editor = createRawSnippet(() => ({
    render: () => '<ol aria-label="Tracks in order"></ol>',
  }));
  render(TrackList, { props: { editMode: true, editor } });
  expect(screen.getByRole('list', { name: 'Tracks in order' })).toBeInTheDocument();
  expect(screen.queryByRole('table')).toBeNull();
  expect(screen.queryByRole('columnheader', { name: 'TAGS' })).toBeNull();
});
