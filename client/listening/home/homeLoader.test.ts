import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { enjoyerApi } from '../api/enjoyerApi';
import type { Track } from '../api/types';
import { trackList } from '../stores/enjoyerStore';
import { createHomeLoader } from './homeLoader';
import {
  albumResults,
  artistResults,
  forgetHomeResults,
  setMoreTracks,
  tagResults,
  trackPage,
} from './homeState';

const track = (id: string) => ({ id, title: id, tags: [] }) as unknown as Track;

/** Answers held back until the test lets each one through, in the order it chooses. */
function held() {
  const pending: { key: string; resolve: () => void }[] = [];
  const answer = <T>(key: string, data: T) =>
    new Promise<{ data: T }>((resolve) => pending.push({ key, resolve: () => resolve({ data }) }));
  const release = async (key: string, which: 'first' | 'last' = 'first') => {
    const at =
      which === 'first'
        ? pending.findIndex((p) => p.key === key)
        : pending.findLastIndex((p) => p.key === key);
    if (at < 0) throw new Error(`nothing pending for ${key}`);
    pending.splice(at, 1)[0]!.resolve();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { answer, release, pending };
}

let h: ReturnType<typeof held>;

beforeEach(() => {
  h = held();
  vi.spyOn(enjoyerApi, 'searchTracks').mockImplementation(((_t: string, s: string, p: number) =>
    h.answer(`tracks:${s}:${p}`, {
      tracks: [track(`${s || 'all'}-${p}a`), track(`${s || 'all'}-${p}b`)],
      hasMore: true,
    })) as never);
  vi.spyOn(enjoyerApi, 'searchArtists').mockImplementation(((_t: string, s: string) =>
    h.answer(`artists:${s}`, { artists: [{ id: `ar-${s}`, name: s }], hasMore: false })) as never);
  vi.spyOn(enjoyerApi, 'searchAlbums').mockImplementation(((_t: string, s: string, p: number) =>
    h.answer(`albums:${s}:${p}`, { albums: [{ id: `al-${s}-${p}` }], hasMore: true })) as never);
  vi.spyOn(enjoyerApi, 'searchTags').mockImplementation(((_t: string, s: string) =>
    h.answer(`tags:${s}`, { tags: [{ name: `tag-${s}` }], hasMore: false })) as never);
  vi.spyOn(enjoyerApi, 'getHomepageCollections').mockImplementation((() =>
    h.answer('collections', { categories: [] })) as never);
});
afterEach(() => vi.restoreAllMocks());

const ids = () => get(trackList).map((t) => t.id);

describe('answer order', () => {
  const lists = ['tracks::1', 'artists:', 'albums::1'];

  test('creation answers that arrive after the first search are dropped', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.start(() => {});
    // The first debounced search, with the same empty text, overlaps the creation loads.
    void loader.search('');
    for (const key of lists) await h.release(key, 'last');
    for (const key of lists) await h.release(key, 'first');
    expect(ids()).toEqual(['all-1a', 'all-1b']);
    expect(get(artistResults)).toHaveLength(1);
    expect(get(albumResults)).toHaveLength(1);
  });

  test('creation answers that arrive first are replaced by the search', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.start(() => {});
    for (const key of lists) await h.release(key);
    expect(ids()).toEqual(['all-1a', 'all-1b']);
    void loader.search('');
    for (const key of lists) await h.release(key);
    expect(ids()).toEqual(['all-1a', 'all-1b']);
    expect(get(artistResults)).toHaveLength(1);
    expect(get(albumResults)).toHaveLength(1);
  });

  test('a page asked for under an older search never joins the newer list', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.search('a');
    await h.release('tracks:a:1');
    void loader.moreTracks();
    expect(get(trackPage)).toBe(2);
    void loader.search('ab');
    await h.release('tracks:ab:1');
    await h.release('tracks:a:2');
    expect(ids()).toEqual(['ab-1a', 'ab-1b']);
    expect(get(trackPage)).toBe(1);
  });

  test('a later page continues the search the list holds', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.search('x');
    await h.release('tracks:x:1');
    void loader.moreTracks();
    expect(h.pending.some((p) => p.key === 'tracks:x:2')).toBe(true);
  });

  test('no second page while one is on its way, and none once the list says no more', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.search('x');
    expect(loader.moreTracks()).toBeUndefined();
    await h.release('tracks:x:1');
    void loader.moreTracks();
    expect(loader.moreTracks()).toBeUndefined();
    await h.release('tracks:x:2');
    expect(ids()).toEqual(['x-1a', 'x-1b', 'x-2a', 'x-2b']);
    setMoreTracks(false);
    expect(loader.moreTracks()).toBeUndefined();
  });

  test('the tag search starts over from the first tag page with the tag page size', async () => {
    const loader = createHomeLoader({ token: () => 't' });
    void loader.start(() => {});
    void loader.moreAlbums();
    void loader.searchTags('ro');
    await h.release('tags:');
    await h.release('tags:ro');
    expect(get(tagResults)).toEqual([{ name: 'tag-ro' }]);
    expect(enjoyerApi.searchTags).toHaveBeenLastCalledWith('t', 'ro', 1, 20);
  });
});

test('after the screen is left no answer, first page or later, reaches the next screen', async () => {
  const loader = createHomeLoader({ token: () => 't' });
  void loader.start(() => {});
  void loader.search('x');
  await h.release('tracks:x:1');
  void loader.moreTracks();
  loader.stop();
  trackList.set([track('next') as never]);
  forgetHomeResults();
  while (h.pending.length > 0) await h.release(h.pending[0]!.key);
  expect(ids()).toEqual(['next']);
  expect(get(artistResults)).toEqual([]);
  expect(get(albumResults)).toEqual([]);
  expect(get(tagResults)).toEqual([]);
});
