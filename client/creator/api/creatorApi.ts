import {
  authRequest,
  BASE_URL,
  uploadRequest,
  type RequestResult,
  type UploadProgress,
} from '$core/api/makeRequest';
import type { ArtistSummary } from '$listening/api/types';
import type {
  CreatorAlbum,
  CreatorArtist,
  CreatorData,
  CreatorTrack,
  OwnAlbum,
  ReleaseArtist,
  TrackArtists,
} from './types';

const seg = (id: string | number): string => encodeURIComponent(String(id));

export type TrackChange = { title: string } | { tags: string[] } | { artist_ids: string[] };

/** The creator section's calls; each hands back the request result unchanged. */
export const creatorApi = {
  getCreatorData: (token: string) => authRequest<CreatorData>(token, '/creator/data'),

  updateTrack: (token: string, trackId: string, change: TrackChange) =>
    authRequest<Partial<CreatorTrack>>(token, `/tracks/${seg(trackId)}`, 'PATCH', change),

  deleteTrack: (token: string, trackId: string) =>
    authRequest<unknown>(token, `/tracks/${seg(trackId)}`, 'DELETE'),

  getTrackArtists: (token: string, trackId: string) =>
    authRequest<TrackArtists>(token, `/tracks/${seg(trackId)}/available-artists`),

  createArtist: (token: string, name: string) =>
    authRequest<CreatorArtist & ArtistSummary>(token, '/artists/', 'POST', { name }),

  saveArtist: (token: string, artist: CreatorArtist) =>
    authRequest<CreatorArtist>(token, `/artists/${seg(artist.id)}`, 'PATCH', artist),

  deleteArtist: (token: string, artistId: string) =>
    authRequest<unknown>(token, `/artists/${seg(artistId)}`, 'DELETE'),

  /** Takes one of the caller's artists off a track, whoever owns it; answers the artists left. */
  removeArtistFromTrack: (token: string, artistId: string, trackId: string) =>
    authRequest<{ track_id: string; artist_ids: string[] }>(
      token,
      `/artists/${seg(artistId)}/tracks/${seg(trackId)}`,
      'DELETE',
    ),

  createAlbum: (token: string, title: string) =>
    authRequest<CreatorAlbum>(token, '/albums/', 'POST', { album_title: title }),

  saveAlbum: (token: string, album: CreatorAlbum) =>
    authRequest<CreatorAlbum>(token, `/albums/${seg(album.id)}`, 'PATCH', album),

  deleteAlbum: (token: string, albumId: string) =>
    authRequest<unknown>(token, `/albums/${seg(albumId)}`, 'DELETE'),

  deleteAlbumPicture: (token: string, albumId: string) =>
    deletePicture(token, `/creator/delete-album-pic/${seg(albumId)}`),

  deleteArtistPicture: (token: string, artistId: string) =>
    deletePicture(token, `/creator/delete-artist-pic/${seg(artistId)}`),

  /** The creator's own albums, for the upload's album list. */
  getOwnAlbums: (token: string, userId: string | number, search: string) =>
    authRequest<{ albums: OwnAlbum[] }>(
      token,
      `/albums/${seg(userId)}?search=${encodeURIComponent(search)}`,
    ),

  /** Artists by name: the creator's own with `uid`, everybody's with an empty one; 10 a page. */
  searchArtists: (token: string, search: string, uid: string | number | '', page = 1) =>
    authRequest<{ artists: ReleaseArtist[]; hasMore?: boolean }>(
      token,
      `/artists/?search=${encodeURIComponent(search.trim())}&uid=${encodeURIComponent(String(uid))}&page=${page}`,
    ),

  uploadTrackFile: (
    token: string,
    file: File,
    onProgress?: UploadProgress,
    signal?: AbortSignal,
  ) => {
    const form = new FormData();
    form.append('file', file);
    return uploadRequest<{ file_id: string }>(token, '/tracks/upload', form, onProgress, signal);
  },

  submitRelease: (token: string, body: unknown) =>
    authRequest<unknown>(token, '/creator/upload', 'POST', body),
};

export type PictureRemoval = RequestResult<{ new_pic_url: string | null }>;

/** Picture removals go out directly; a dropped connection answers like the service would. */
async function deletePicture(token: string, path: string): Promise<PictureRemoval> {
  try {
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    const response = await fetch(BASE_URL + path, { method: 'DELETE', headers });
    const body: unknown = await response.json().catch(() => null);
    return response.ok
      ? { data: body as { new_pic_url: string | null } }
      : { error: { status: response.status, body } };
  } catch {
    return { error: { status: 0, body: { detail: 'Network error' } } };
  }
}
