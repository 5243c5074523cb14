import type { ArtistSummary } from '$listening/api/types';

/** A track as the creator data lists it, with its statistics. */
export interface CreatorTrack {
  id: string;
  title: string;
  elo?: number | null;
  duration?: string | null;
  artists?: ArtistSummary[];
  tags?: string[];
  created_at?: string | null;
  total_saves?: number | null;
  total_likes?: number | null;
  total_appearances?: number | null;
  total_votes_received?: number | null;
  total_listening_seconds?: number | null;
  total_unique_listeners?: number | null;
  status?: string | null;
  copyright_warning?: boolean | null;
  isLiked?: boolean;
}

export interface CreatorAlbum {
  id: string;
  title: string;
  pic_url: string | null;
  releaseDate?: string | null;
  artists?: { id?: string; name: string }[];
  tracks: CreatorTrack[];
  [field: string]: unknown;
}

export interface CreatorArtist {
  id: string;
  name: string;
  pic_url: string | null;
  instagram?: string | null;
  [field: string]: unknown;
}

export interface CreatorData {
  user_tracks: CreatorTrack[];
  user_albums: CreatorAlbum[];
  user_artists: CreatorArtist[];
}

export interface TrackArtists {
  current_artists: ArtistSummary[];
  available_artists: ArtistSummary[];
}

/** An artist as the release upload keeps it (from the artist search, or made on the device). */
export interface ReleaseArtist {
  id: string;
  name: string;
  owner_id: string | number;
  owner_name: string;
  picture_src: string;
  /** True for an artist made on the device: the service creates it with the release. */
  is_new?: boolean;
  [field: string]: unknown;
}

/** One of the creator's albums as the upload's album list shows it. */
export interface OwnAlbum {
  id: string;
  title: string;
  releaseDate?: string | null;
  cover_src?: string | null;
  pic_url?: string | null;
}
