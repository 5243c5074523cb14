import type { PreparedTrack } from '../api/types';

/** A track as a list shows it, for the list's tests: no artists or album, shown, not playing. */
export function listTrack(id: string, title: string, tags: string[] = []): PreparedTrack {
  return {
    id,
    title,
    artists: [],
    elo: 1000,
    tags,
    duration: '3:00',
    album_id: null,
    album_title: null,
    album_pic_url: null,
    is_displayed: true,
    is_playing: false,
  } as unknown as PreparedTrack;
}
