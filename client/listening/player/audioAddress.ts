import type { PreparedTrack, Track } from '../api/types';

/** The record's direct address; the camel-case key wins when both are present. */
export function recordedAddress(track: Track): { url: string | null; expiresAt: string | null } {
  return {
    url: track.audioUrl ?? track.audio_url ?? null,
    expiresAt: track.audioUrlExpiresAt ?? track.audio_url_expires_at ?? null,
  };
}

/** Both spellings always agree, whichever one a later reader picks. */
export function storeAddress(
  track: Track | PreparedTrack,
  url: string,
  expiresAt: string | null | undefined,
): void {
  track.audioUrl = url;
  track.audio_url = url;
  if (expiresAt === null || expiresAt === undefined) {
    delete track.audioUrlExpiresAt;
    delete track.audio_url_expires_at;
  } else {
    track.audioUrlExpiresAt = expiresAt;
    track.audio_url_expires_at = expiresAt;
  }
}

/** Signed addresses belong to the user they were signed for. */
export function forgetAddress(track: Track | PreparedTrack): void {
  delete track.audioUrl;
  delete track.audio_url;
  delete track.audioUrlExpiresAt;
  delete track.audio_url_expires_at;
}
