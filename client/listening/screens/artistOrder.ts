import type { PreparedTrack } from '../api/types';

/** TOP TRACKS: highest rating first; ties keep the service's order. */
export function topOrder(tracks: PreparedTrack[]): PreparedTrack[] {
  return [...tracks].sort((a, b) => (Number(b.elo) || 0) - (Number(a.elo) || 0));
}

function time(date: string | undefined): number {
  const parsed = date ? Date.parse(date) : NaN;
  return Number.isNaN(parsed) ? -Infinity : parsed;
}

/** LATEST: newest first; a track without a readable date counts as the oldest. */
export function latestOrder(tracks: PreparedTrack[]): PreparedTrack[] {
  return [...tracks].sort((a, b) => {
    const ta = time(a.created_at);
    const tb = time(b.created_at);
    if (ta === tb) return 0;
    return tb > ta ? 1 : -1;
  });
}

export interface StyleBar {
  tag: string;
  /** 0 to 10. */
  value: number;
  /** Bar width in percent. */
  width: number;
}

/** One bar per tag: the percentage rounded, read on a scale of ten. */
export function styleBars(stats: Record<string, number> | null | undefined): StyleBar[] {
  return Object.entries(stats ?? {}).map(([tag, stat]) => {
    const value = Math.min(10, Math.max(0, Math.round(Number(stat) || 0) / 10));
    return { tag, value, width: value * 10 };
  });
}

/** Counter texts under RANK and the standing. */
export function rankText(rank: number | null | undefined): string {
  return rank === null || rank === undefined ? '—' : `#${rank}`;
}

export function standingText(percent: number | null | undefined): string {
  return percent === null || percent === undefined ? '—' : `TOP ${percent}%`;
}

export function isOwner(
  user: { user_id: number | string } | null | undefined,
  ownerId: number | string | null | undefined,
): boolean {
  return (
    Boolean(user) &&
    ownerId !== null &&
    ownerId !== undefined &&
    String(user!.user_id) === String(ownerId)
  );
}
