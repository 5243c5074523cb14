/** The artist as it appears inside a track or an album. */
export interface ArtistSummary {
  id: string;
  name: string;
  pic_url: string | null;
}

export interface Track {
  id: string;
  title: string;
  artists: ArtistSummary[];
  elo: number;
  tags: string[];
  /** Minutes, a colon and two-digit seconds, shown as it comes ("3:07"). */
  duration: string;
  release_date?: string;
  album_id: string | null;
  album_title: string | null;
  album_pic_url: string | null;
  isLiked?: boolean;
  /** Only in the explorer-likes list. */
  is_voted_for?: boolean | null;
  created_at?: string;
  /** Only in the liked list. */
  liked_at?: string;
  torrentUrl?: string;
  torrent_url?: string;
  audioUrl?: string;
  audio_url?: string;
  audioUrlExpiresAt?: string;
  audio_url_expires_at?: string;
}

/** A track as held by a track list or the play queue. */
export interface PreparedTrack extends Track {
  is_playing: boolean;
  is_displayed: boolean;
  url: string | null;
  magnet: string | null;
  torrentFile: unknown;
}

export interface Album {
  id: string;
  title: string;
  artists: ArtistSummary[];
  pic_url: string | null;
  /** "None" counts as no date. */
  releaseDate?: string | null;
  owner_id?: string | number | null;
}

export interface AlbumWithTracks extends Album {
  tracks: Track[];
}

export interface Artist {
  id: string;
  name: string;
  pic_url: string | null;
  owner_id?: string | number | null;
  /** Handle without the leading at sign. */
  instagram?: string | null;
  best_track_rank?: number | null;
  top_percent?: number | null;
  /** Tag name to a percentage: the style profile. */
  tag_stats?: Record<string, number>;
  created_at?: string;
}

export interface Playlist {
  id: string;
  name: string;
  description?: string;
  track_ids: string[];
  owner_id?: string | number;
  owner_name?: string;
  is_special?: boolean;
}

export interface Collection {
  id: string;
  name: string;
  description?: string;
  pic_url?: string | null;
}

export interface HomeCategory {
  /** "all_genres" holds the trending collections, "Partners" the partner collections. */
  name: string;
  is_main: boolean;
  collections: Collection[];
}

export interface Tag {
  name: string;
}

export interface TrackPage {
  tracks: Track[];
  hasMore: boolean;
}
export interface ArtistPage {
  artists: Artist[];
  hasMore: boolean;
}
export interface AlbumPage {
  albums: Album[];
  hasMore: boolean;
}
export interface TagPage {
  tags: Tag[];
  hasMore: boolean;
}

export interface WebseedUrl {
  signed_url: string;
  expires_at?: string | null;
}
