import type { Collection, HomeCategory, PreparedTrack, Tag } from '../api/types';

export interface HomeSections {
  trending: Collection[];
  featured: Collection | null;
  partners: HomeCategory | null;
  others: HomeCategory[];
}

/** What the browse view shows of the service's categories. */
export function homeSections(categories: HomeCategory[] | null | undefined): HomeSections {
  const list = categories ?? [];
  const main = list.filter((c) => c.is_main);
  const trending = main.find((c) => c.name === 'all_genres')?.collections ?? [];
  return {
    trending,
    featured: trending[0] ?? null,
    partners: main.find((c) => c.name === 'Partners') ?? null,
    others: list.filter((c) => !c.is_main),
  };
}

/** A category is shown only when it has collections. */
export const hasCollections = (category: HomeCategory | null | undefined): boolean =>
  (category?.collections?.length ?? 0) > 0;

/** Selecting a selected tag unselects it; tags are the same when their names are. */
export function toggleTag(selected: Tag[], tag: Tag): Tag[] {
  return selected.some((t) => t.name === tag.name)
    ? selected.filter((t) => t.name !== tag.name)
    : [...selected, tag];
}

/** Shown when no tag is selected, or when any of the track's tags matches one, ignoring case. */
export function matchesTags(track: Pick<PreparedTrack, 'tags'>, selected: Tag[]): boolean {
  if (selected.length === 0) return true;
  const wanted = new Set(selected.map((t) => t.name.toLowerCase()));
  return (track.tags ?? []).some((tag) => wanted.has(String(tag).toLowerCase()));
}

export function applyTagFilter(tracks: PreparedTrack[], selected: Tag[]): PreparedTrack[] {
  return tracks.map((track) => {
    const shown = matchesTags(track, selected);
    return track.is_displayed === shown ? track : { ...track, is_displayed: shown };
  });
}
