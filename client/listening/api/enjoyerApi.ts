import { authRequest, BASE_URL, publicRequest, type RequestResult } from '$core/api/makeRequest';
import type {
  AlbumPage,
  AlbumWithTracks,
  Artist,
  ArtistPage,
  Collection,
  HomeCategory,
  Playlist,
  TagPage,
  Track,
  TrackPage,
  WebseedUrl,
} from './types';

// Identifiers can come from the address bar (`?play=`, "/enjoyer/track/…"), so every one is encoded
// before it becomes part of a path: an opaque service id reads the same, a crafted one cannot climb
// out of its path segment.
const seg = (id: string | number): string => encodeURIComponent(String(id));

function query(pairs: [string, string | number][]): string {
  return pairs.map(([key, value]) => `${key}=${encodeURIComponent(String(value))}`).join('&');
}

function searchPath(base: string, search: string, page: number, limit: number, uid = false) {
  const pairs: [string, string | number][] = [['search', search]];
  if (uid) pairs.push(['uid', '']);
  pairs.push(['page', page], ['limit', limit]);
  return `${base}?${query(pairs)}`;
}

type Ok = unknown;

export const enjoyerApi = {
  searchTracks: (token: string, search: string, page = 1, limit = 20) =>
    authRequest<TrackPage>(token, searchPath('/tracks/', search, page, limit)),

  getTrack: (token: string, trackId: string) =>
    authRequest<Track>(token, `/tracks/${seg(trackId)}`),

  getMyPlaylists: (token: string) => authRequest<Playlist[]>(token, '/playlists/'),

  searchArtists: (token: string, search: string, page = 1, limit = 10) =>
    authRequest<ArtistPage>(token, searchPath('/artists/', search, page, limit, true)),

  searchAlbums: (token: string, search: string, page = 1, limit = 10) =>
    authRequest<AlbumPage>(token, searchPath('/albums/', search, page, limit)),

  getAlbumsByArtist: (token: string, search: string, artistId: string) => {
    const text = search.trim();
    const suffix = text ? `?search=${encodeURIComponent(search)}` : '';
    return authRequest<Pick<AlbumPage, 'albums'>>(
      token,
      `/albums/by-artist/${seg(artistId)}${suffix}`,
    );
  },

  searchTags: (token: string, search: string, page = 1, limit = 10) =>
    authRequest<TagPage>(token, searchPath('/tags/', search, page, limit)),

  getAlbumTracks: (token: string, albumId: string) =>
    authRequest<AlbumWithTracks>(token, `/tracks/albums/${seg(albumId)}`),

  getArtistTracks: (token: string, artistId: string) =>
    authRequest<{ artist: Artist; tracks: Track[] }>(token, `/tracks/artist/${seg(artistId)}`),

  getCollectionTracks: (token: string, collectionId: string) =>
    authRequest<{ collection: Collection; tracks: Track[] }>(
      token,
      `/tracks/collection/${seg(collectionId)}`,
    ),

  getPlaylistTracks: (token: string, playlistId: string) =>
    authRequest<{ playlist: Playlist; tracks: Track[] }>(
      token,
      `/tracks/playlist/${seg(playlistId)}`,
    ),

  getLikedTracks: (token: string) => authRequest<Track[]>(token, '/tracks/liked'),

  getLikedExplorerTracks: (token: string, page = 1, limit = 20) =>
    authRequest<TrackPage>(
      token,
      `/tracks/liked-explorer?${query([
        ['page', page],
        ['limit', limit],
      ])}`,
    ),

  getHomepageCollections: (token: string) =>
    authRequest<{ categories: HomeCategory[] }>(token, '/playlists/homepage-collections'),

  likeTrack: (token: string, trackId: string) =>
    authRequest<Ok>(token, `/tracks/like/${seg(trackId)}`, 'POST', { trackId }),

  unlikeTrack: (token: string, trackId: string) =>
    authRequest<Ok>(token, `/tracks/unlike/${seg(trackId)}`, 'POST', { trackId }),

  createPlaylist: (token: string) => authRequest<Playlist>(token, '/playlists/', 'POST'),

  updatePlaylist: (token: string, playlistId: string, body: unknown) =>
    authRequest<Ok>(token, `/playlists/${seg(playlistId)}`, 'PATCH', body),

  deletePlaylist: (token: string, playlistId: string) =>
    authRequest<Ok>(token, `/playlists/${seg(playlistId)}`, 'DELETE'),

  addTrackToPlaylist: (token: string, playlistId: string, trackId: string) =>
    authRequest<Ok>(token, `/playlists/tracks/${seg(playlistId)}/${seg(trackId)}`, 'POST'),

  removeTrackFromPlaylist: (token: string, playlistId: string, trackId: string) =>
    authRequest<Ok>(token, `/playlists/tracks/${seg(playlistId)}/${seg(trackId)}`, 'DELETE'),

  updateArtist: (token: string, artistId: string, body: unknown) =>
    authRequest<Ok>(token, `/artists/${seg(artistId)}`, 'PATCH', body),

  generateListeningUrl: (token: string, trackId: string) =>
    authRequest<{ url: string }>(token, '/tracks/generate-listening-url', 'POST', {
      track_id: trackId,
    }),

  generateListeningUrlDemo: (trackId: string) =>
    publicRequest<{ url: string }>('/tracks/generate-listening-url-demo', 'POST', {
      track_id: trackId,
    }),

  getWebseedUrl: (token: string, trackId: string) =>
    authRequest<WebseedUrl>(token, `/webseed/generate_url/${seg(trackId)}`),

  changeArtistPicture: (token: string, file: File | Blob | null | undefined, artistId: string) =>
    uploadPicture(token, file, `/artists/change-pic/${seg(artistId)}`),

  changeAlbumPicture: (token: string, file: File | Blob | null | undefined, albumId: string) =>
    uploadPicture(token, file, `/albums/change-pic/${seg(albumId)}`),
};

/**
 * Picture uploads bypass the request layer: the form sets its own content type, and every failure
 * (no file, network, a body that is not JSON) comes back as an error result instead of being raised,
 * so the picture selector can show it in place.
 */
export type UploadResult<T = unknown> =
  | { data: T; error?: undefined }
  | { data?: undefined; error: { status: number; body: unknown } | Error };

async function uploadPicture(
  token: string,
  file: File | Blob | null | undefined,
  path: string,
): Promise<UploadResult> {
  if (!file) return { error: new Error('No file selected.') };
  try {
    const form = new FormData();
    form.append('file', file);
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    const response = await fetch(BASE_URL + path, { method: 'POST', headers, body: form });
    const body: unknown = await response.json();
    return response.ok ? { data: body } : { error: { status: response.status, body } };
  } catch (failure) {
    return { error: failure instanceof Error ? failure : new Error(String(failure)) };
  }
}

export type { RequestResult };
