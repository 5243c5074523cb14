import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { userStore } from '$core/session/userStore';
import { toasts } from '$core/toast/toastStore';
import { fakeFetch } from '$listening/screens/fakeFetch';
import { currentBatch, newTrack, releaseDraft } from './releaseDraft';
import TrackCard from './TrackCard.svelte';

const nova = { id: 'a1', name: 'Nova', owner_id: 7, owner_name: 'carl', picture_src: '' };

beforeEach(() => {
  userStore.set({ user: { user_id: 7, username: 'carl' }, jwt: 'tok' });
  releaseDraft.clear();
  toasts.set([]);
  fakeFetch('http://svc.test/v1', { 'GET /artists/': { artists: [nova] } });
});

function addTrack() {
  releaseDraft.setDefaults({ artists: [nova], other_genres: ['rock'] });
  const track = newTrack(currentBatch());
  releaseDraft.add_Song_and_File(0, track, {
    id: track.id,
    file: new File(['x'], 'take.mp3', { type: 'audio/mpeg' }),
    upload_state: 'UPLOADED',
    fileid: 'f1',
    progress: 100,
  });
  return track.id;
}

test('a title typed just before "Go to Overview" counts', async () => {
  const id = addTrack();
  const goto = vi.fn();
  render(TrackCard, { trackId: id, onsong_remove_request: vi.fn(), onrequest_goto_albums: goto });
  const field = screen.getByPlaceholderText("enter the Track's title");
  await fireEvent.input(field, { target: { value: 'Dawn' } });
  await fireEvent.click(screen.getByRole('button', { name: 'Go to Overview' }));
  expect(goto).toHaveBeenCalledOnce();
  expect(get(toasts)).toEqual([]);
  expect(currentBatch().songs[0]!.title).toBe('Dawn');
});

test('leaving the card stores what was typed; a missing title is named with the file', async () => {
  const id = addTrack();
  const goto = vi.fn();
  const card = render(TrackCard, {
    trackId: id,
    onsong_remove_request: vi.fn(),
    onrequest_goto_albums: goto,
  });
  await fireEvent.click(screen.getByRole('button', { name: 'Go to Overview' }));
  expect(goto).not.toHaveBeenCalled();
  expect(get(toasts)[0]!.message).toBe(
    "Cannot proceed to the Overview section before filling all mandatory fields.\n Check Track #1: 'take.mp3'",
  );
  expect(screen.getByText("Please input the track's title")).toBeInTheDocument();
  await fireEvent.input(screen.getByPlaceholderText("enter the Track's title"), {
    target: { value: 'Dusk' },
  });
  card.unmount();
  expect(currentBatch().songs[0]!.title).toBe('Dusk');
});
