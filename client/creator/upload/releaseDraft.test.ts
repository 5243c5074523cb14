import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { userStore } from '$core/session/userStore';
import type { ReleaseArtist } from '../api/types';
import { localDate } from '../dates';
import { fakeFetch } from '$listening/screens/fakeFetch';
import {
  currentBatch,
  newTrack,
  releaseDraft,
  withDefaults,
  type Batch,
  type DraftTrack,
} from './releaseDraft';
import { toasts } from '$core/toast/toastStore';
import { announceOutcome, buildSubmission, submitRelease } from './submission';

const artist = (name: string, owner = 7): ReleaseArtist => ({
  id: `a-${name}`,
  name,
  owner_id: owner,
  owner_name: 'carl',
  picture_src: '',
});

function addTrack(title: string, fields: Partial<DraftTrack> = {}): DraftTrack {
  const track = { ...newTrack(currentBatch()), title, ...fields };
  releaseDraft.add_Song_and_File(0, track, {
    id: track.id,
    file: new File(['x'], `${title}.mp3`, { type: 'audio/mpeg' }),
    upload_state: 'UPLOADED',
    fileid: `f-${title}`,
    progress: 100,
  });
  return track;
}

beforeEach(() => {
  userStore.set({ user: { user_id: 7, username: 'carl' }, jwt: 'tok' });
  releaseDraft.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('defaults and touched fields', () => {
  const batch = (): Batch => ({
    ...currentBatch(),
    other_genres: ['rock'],
    artists: [artist('Nova')],
  });

  test.each([
    // touched fields, expected tags, expected artist names
    [{}, ['rock'], ['Nova']],
    [{ other_genres: true }, ['jazz'], ['Nova']],
    [{ artists: true }, ['rock'], ['Solo']],
    [{ other_genres: true, artists: true }, ['jazz'], ['Solo']],
  ])('touched %o', (touched, tags, names) => {
    const track: DraftTrack = {
      ...newTrack(currentBatch()),
      other_genres: ['jazz'],
      artists: [artist('Solo')],
      touched: { other_genres: false, artists: false, other_artists: false, ...touched },
    };
    const shown = withDefaults(track, batch());
    expect(shown.other_genres).toEqual(tags);
    expect(shown.artists.map((a) => a.name)).toEqual(names);
  });

  test('a track added after the defaults were set starts with them', () => {
    releaseDraft.setDefaults({ other_genres: ['ambient'], artists: [artist('Nova')] });
    const track = newTrack(currentBatch());
    expect(track.other_genres).toEqual(['ambient']);
    expect(track.artists.map((a) => a.name)).toEqual(['Nova']);
  });

  test('the default date is the local day, also just after midnight east of UTC', () => {
    expect(localDate(new Date(2026, 0, 1, 0, 30))).toBe('2026-01-01');
    expect(localDate(new Date(2026, 11, 31, 23, 59))).toBe('2026-12-31');
  });
});

describe('overview and submission body', () => {
  test('singles go in file order; album_order counts the existing tracks', () => {
    const a = addTrack('a', { artists: [artist('Nova')] });
    const b = addTrack('b', { artists: [artist('Nova')] });
    const c = addTrack('c', { artists: [artist('Nova')] });
    const d = addTrack('d', { artists: [artist('Nova')] });
    releaseDraft.reconcile();
    const items = currentBatch().singles;
    const item = (id: string) => items.find((i) => i._id === id)!;
    const old = (n: number) => ({
      id: 1000 + n,
      _id: `svc-${n}`,
      title: `old ${n}`,
      to_upload: false,
    });
    releaseDraft.setArrangement({
      // Singles dragged into reverse order.
      singles: [item(d.id), item(a.id)],
      albums: [
        {
          id: 'u1',
          title: 'Existing',
          releaseDate: '2020-05-01',
          album_id: 'svc-album',
          songs: [old(0), old(1), old(2), item(c.id)],
        },
        { id: 'u2', title: 'Fresh', releaseDate: '', songs: [item(b.id)] },
        { id: 'u3', title: 'Untouched', releaseDate: '', album_id: 'svc-2', songs: [old(3)] },
      ],
    });
    const body = buildSubmission(currentBatch());
    expect(body.singles.map((s) => s.title)).toEqual(['a', 'd']);
    expect(
      body.albums.map((al) => [al.title, al.id, al.songs.map((s) => [s.title, s.album_order])]),
    ).toEqual([
      ['Existing', 'svc-album', [['c', 3]]],
      ['Fresh', 'u2', [['b', 0]]],
      ['Untouched', 'svc-2', []],
    ]);
  });

  test('reopening the overview adds later files and drops deleted ones', () => {
    const a = addTrack('a');
    const b = addTrack('b');
    releaseDraft.reconcile();
    const first = currentBatch().singles;
    releaseDraft.setArrangement({
      singles: [first[0]!],
      albums: [{ id: 'u', title: 'X', releaseDate: '', songs: [first[1]!] }],
    });
    const c = addTrack('c');
    releaseDraft.removeTrack(a.id);
    releaseDraft.updateTrack(b.id, (t) => ({ ...t, title: 'b2', artists: [artist('Nova')] }));
    releaseDraft.reconcile();
    const batch = currentBatch();
    expect(batch.singles.map((i) => i._id)).toEqual([c.id]);
    expect(batch.albums[0]!.songs.map((i) => [i._id, i.title])).toEqual([[b.id, '"b2" - Nova']]);
  });
});

describe('draft lifetime', () => {
  function ready() {
    addTrack('a', { artists: [artist('Nova')], other_genres: ['rock'] });
    releaseDraft.reconcile();
  }

  test.each([
    [new Response('{"detail":"bad"}', { status: 422 }), 'refused'],
    [() => Promise.reject(new TypeError('offline')), 'unreachable'],
  ])('a failed submission keeps the draft (%#)', async (answer, outcome) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    ready();
    fakeFetch('http://svc.test/v1', { 'POST /creator/upload': answer });
    expect(await submitRelease()).toBe(outcome);
    expect(currentBatch().songs).toHaveLength(1);
  });

  test('success clears the draft; a second press meanwhile sends nothing', async () => {
    ready();
    let answer!: (r: Response) => void;
    const { calls } = fakeFetch('http://svc.test/v1', {
      'POST /creator/upload': () => new Promise<Response>((resolve) => (answer = resolve)),
    });
    const first = submitRelease();
    expect(await submitRelease()).toBe('busy');
    answer(new Response('{}'));
    expect(await first).toBe('done');
    expect(calls).toHaveLength(1);
    expect(currentBatch().songs).toHaveLength(0);
  });

  test("a try's message replaces the one of the try before; success leaves none", () => {
    toasts.set([]);
    const messages = () => get(toasts).map((t) => t.message);
    announceOutcome('refused');
    announceOutcome('busy');
    announceOutcome('unreachable');
    expect(messages()).toEqual(['Failed to upload. Please try again later.']);
    announceOutcome('done');
    expect(messages()).toEqual([]);
  });

  test('a track without a title is not sent', async () => {
    addTrack('', { artists: [artist('Nova')] });
    const { calls } = fakeFetch('http://svc.test/v1', {});
    expect(await submitRelease()).toBe('incomplete');
    expect(calls).toHaveLength(0);
  });

  test('signing out or another account drops the draft; a token refresh does not', () => {
    ready();
    userStore.set({ user: { user_id: 7, username: 'carl' }, jwt: 'tok2' });
    expect(currentBatch().songs).toHaveLength(1);
    userStore.set({ user: null, jwt: null });
    expect(currentBatch().songs).toHaveLength(0);
    userStore.set({ user: { user_id: 7 }, jwt: 'tok' });
    ready();
    userStore.set({ user: { user_id: 8 }, jwt: 'other' });
    expect(get(releaseDraft).batches[0].songs).toHaveLength(0);
  });
});
