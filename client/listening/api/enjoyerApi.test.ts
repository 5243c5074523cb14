import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { writable, get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { enjoyerApi } from './enjoyerApi';
import { appendTrackSearchPage, fetchPreparedTrack } from './utils';
import type { PreparedTrack } from './types';

let fetchMock: ReturnType<typeof vi.fn>;

function respond(status: number, text: string) {
  fetchMock.mockResolvedValueOnce(new Response(text, { status }));
}

function call(index = 0) {
  const [url, init] = fetchMock.mock.calls[index] as [string, RequestInit];
  return {
    url,
    method: init.method,
    headers: init.headers as Record<string, string>,
    body: init.body,
  };
}

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

const B = 'http://svc.test/v1';
type Case = [string, () => Promise<unknown>, string, string, unknown];

describe('operations', () => {
  test.each<Case>([
    [
      'searchTracks',
      () => enjoyerApi.searchTracks('t', 'x'),
      'GET',
      '/tracks/?search=x&page=1&limit=20',
      undefined,
    ],
    ['getTrack', () => enjoyerApi.getTrack('t', 'tr1'), 'GET', '/tracks/tr1', undefined],
    ['getMyPlaylists', () => enjoyerApi.getMyPlaylists('t'), 'GET', '/playlists/', undefined],
    [
      'searchArtists',
      () => enjoyerApi.searchArtists('t', 'x', 2, 5),
      'GET',
      '/artists/?search=x&uid=&page=2&limit=5',
      undefined,
    ],
    [
      'searchAlbums',
      () => enjoyerApi.searchAlbums('t', 'x'),
      'GET',
      '/albums/?search=x&page=1&limit=10',
      undefined,
    ],
    [
      'getAlbumsByArtist',
      () => enjoyerApi.getAlbumsByArtist('t', ' a b ', 'ar/1'),
      'GET',
      '/albums/by-artist/ar%2F1?search=%20a%20b%20',
      undefined,
    ],
    [
      'getAlbumsByArtist blank',
      () => enjoyerApi.getAlbumsByArtist('t', '   ', 'ar1'),
      'GET',
      '/albums/by-artist/ar1',
      undefined,
    ],
    [
      'searchTags',
      () => enjoyerApi.searchTags('t', 'x'),
      'GET',
      '/tags/?search=x&page=1&limit=10',
      undefined,
    ],
    [
      'getAlbumTracks',
      () => enjoyerApi.getAlbumTracks('t', 'al1'),
      'GET',
      '/tracks/albums/al1',
      undefined,
    ],
    [
      'getArtistTracks',
      () => enjoyerApi.getArtistTracks('t', 'ar1'),
      'GET',
      '/tracks/artist/ar1',
      undefined,
    ],
    [
      'getCollectionTracks',
      () => enjoyerApi.getCollectionTracks('t', 'c1'),
      'GET',
      '/tracks/collection/c1',
      undefined,
    ],
    [
      'getPlaylistTracks',
      () => enjoyerApi.getPlaylistTracks('t', 'p1'),
      'GET',
      '/tracks/playlist/p1',
      undefined,
    ],
    ['getLikedTracks', () => enjoyerApi.getLikedTracks('t'), 'GET', '/tracks/liked', undefined],
    [
      'getLikedExplorerTracks',
      () => enjoyerApi.getLikedExplorerTracks('t', 3),
      'GET',
      '/tracks/liked-explorer?page=3&limit=20',
      undefined,
    ],
    [
      'getHomepageCollections',
      () => enjoyerApi.getHomepageCollections('t'),
      'GET',
      '/playlists/homepage-collections',
      undefined,
    ],
    [
      'likeTrack',
      () => enjoyerApi.likeTrack('t', 'tr1'),
      'POST',
      '/tracks/like/tr1',
      { trackId: 'tr1' },
    ],
    [
      'unlikeTrack',
      () => enjoyerApi.unlikeTrack('t', 'tr1'),
      'POST',
      '/tracks/unlike/tr1',
      { trackId: 'tr1' },
    ],
    ['createPlaylist', () => enjoyerApi.createPlaylist('t'), 'POST', '/playlists/', undefined],
    [
      'updatePlaylist',
      () => enjoyerApi.updatePlaylist('t', 'p1', { name: 'n' }),
      'PATCH',
      '/playlists/p1',
      { name: 'n' },
    ],
    [
      'deletePlaylist',
      () => enjoyerApi.deletePlaylist('t', 'p1'),
      'DELETE',
      '/playlists/p1',
      undefined,
    ],
    [
      'addTrackToPlaylist',
      () => enjoyerApi.addTrackToPlaylist('t', 'p1', 'tr1'),
      'POST',
      '/playlists/tracks/p1/tr1',
      undefined,
    ],
    [
      'removeTrackFromPlaylist',
      () => enjoyerApi.removeTrackFromPlaylist('t', 'p1', 'tr1'),
      'DELETE',
      '/playlists/tracks/p1/tr1',
      undefined,
    ],
    [
      'updateArtist',
      () => enjoyerApi.updateArtist('t', 'ar1', { name: 'n' }),
      'PATCH',
      '/artists/ar1',
      { name: 'n' },
    ],
    [
      'generateListeningUrl',
      () => enjoyerApi.generateListeningUrl('t', 'tr1'),
      'POST',
      '/tracks/generate-listening-url',
      { track_id: 'tr1' },
    ],
    [
      'getWebseedUrl',
      () => enjoyerApi.getWebseedUrl('t', 'tr1'),
      'GET',
      '/webseed/generate_url/tr1',
      undefined,
    ],
  ])('%s', async (_name, run, method, path, body) => {
    respond(200, '{"ok":true}');
    await expect(run()).resolves.toEqual({ data: { ok: true } });
    const sent = call();
    expect(sent.method).toBe(method);
    expect(sent.url).toBe(B + path);
    expect(sent.headers.Authorization).toBe('Bearer t');
    expect(sent.body === undefined ? undefined : JSON.parse(String(sent.body))).toEqual(body);
  });

  test.each([
    ['searchTracks', (s: string) => enjoyerApi.searchTracks('', s), '/tracks/'],
    ['searchArtists', (s: string) => enjoyerApi.searchArtists('', s), '/artists/'],
    ['searchAlbums', (s: string) => enjoyerApi.searchAlbums('', s), '/albums/'],
    ['searchTags', (s: string) => enjoyerApi.searchTags('', s), '/tags/'],
  ])(
    '%s keeps a search text with &, # and ? intact; no bearer for an empty token',
    async (_n, run, base) => {
      respond(200, '{}');
      await run('rock & roll #1?');
      const { url, headers } = call();
      const parsed = new URL(url);
      expect(parsed.pathname).toBe('/v1' + base);
      expect(parsed.searchParams.get('search')).toBe('rock & roll #1?');
      expect(parsed.hash).toBe('');
      expect(headers.Authorization).toBeUndefined();
    },
  );

  test('an identifier cannot leave its path segment', async () => {
    respond(200, '{}');
    await enjoyerApi.getTrack('t', '../user/balance');
    expect(call().url).toBe(B + '/tracks/..%2Fuser%2Fbalance');
  });

  test('the demo listening address goes without a token', async () => {
    respond(200, '{"url":"u"}');
    await expect(enjoyerApi.generateListeningUrlDemo('tr1')).resolves.toEqual({
      data: { url: 'u' },
    });
    expect(call().url).toBe(B + '/tracks/generate-listening-url-demo');
    expect(call().headers.Authorization).toBeUndefined();
    expect(JSON.parse(String(call().body))).toEqual({ track_id: 'tr1' });
  });

  test('an error status is returned, not raised', async () => {
    respond(404, '{"detail":"no"}');
    await expect(enjoyerApi.getTrack('t', 'x')).resolves.toEqual({
      error: { status: 404, body: { detail: 'no' } },
    });
  });
});

describe('picture uploads', () => {
  const file = new File(['jpeg'], 'a.jpg', { type: 'image/jpeg' });

  test('sends one multipart field "file" with the bearer and no JSON content type', async () => {
    respond(200, '{"pic_url":"p"}');
    await expect(enjoyerApi.changeArtistPicture('t', file, 'ar1')).resolves.toEqual({
      data: { pic_url: 'p' },
    });
    const sent = call();
    expect(sent.url).toBe(B + '/artists/change-pic/ar1');
    expect(sent.method).toBe('POST');
    expect(sent.headers).toEqual({ Authorization: 'Bearer t' });
    const form = sent.body as FormData;
    expect([...form.keys()]).toEqual(['file']);
    expect((form.get('file') as File).name).toBe('a.jpg');
  });

  test('album upload: error status with body, empty token sends no header', async () => {
    respond(403, '{"detail":"not yours"}');
    const result = await enjoyerApi.changeAlbumPicture('', file, 'al1');
    expect(result).toEqual({ error: { status: 403, body: { detail: 'not yours' } } });
    expect(call().url).toBe(B + '/albums/change-pic/al1');
    expect(call().headers).toEqual({});
  });

  test('without a file nothing is sent', async () => {
    const result = await enjoyerApi.changeAlbumPicture('t', null, 'al1');
    expect((result.error as Error).message).toBe('No file selected.');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  test.each([
    ['a body that is not JSON', () => respond(500, '<html>')],
    ['a network failure', () => fetchMock.mockRejectedValueOnce(new TypeError('offline'))],
  ])('%s becomes an error result', async (_n, arrange) => {
    arrange();
    const result = await enjoyerApi.changeArtistPicture('t', file, 'ar1');
    expect(result.error).toBeInstanceOf(Error);
  });
});

describe('utils', () => {
  const track = { id: '1', title: 'A', artists: [], elo: 1, tags: [], duration: '1:00' };

  test('appendTrackSearchPage appends prepared tracks after the existing ones', async () => {
    const store = writable([{ id: '0' } as PreparedTrack]);
    respond(200, JSON.stringify({ tracks: [track], hasMore: true }));
    await expect(appendTrackSearchPage(store, 't', 'a b', 2, 20)).resolves.toBe(true);
    expect(call().url).toBe(B + '/tracks/?search=a%20b&page=2&limit=20');
    expect(get(store).map((t) => t.id)).toEqual(['0', '1']);
    expect(get(store)[1]).toMatchObject({
      is_playing: false,
      is_displayed: true,
      url: null,
      magnet: null,
      torrentFile: null,
    });
  });

  test('appendTrackSearchPage yields false on an error and leaves the list', async () => {
    const store = writable<PreparedTrack[]>([]);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    respond(500, '{}');
    await expect(appendTrackSearchPage(store, 't', 'a', 1, 20)).resolves.toBe(false);
    expect(get(store)).toEqual([]);
    expect(log).toHaveBeenCalledWith('Error fetching tracks:', expect.anything());
  });

  test('fetchPreparedTrack yields the prepared track, or nothing on an error', async () => {
    respond(200, JSON.stringify(track));
    expect(await fetchPreparedTrack('t', '1')).toMatchObject({ id: '1', is_displayed: true });
    respond(404, '{}');
    expect(await fetchPreparedTrack('t', '1')).toBeUndefined();
  });
});
