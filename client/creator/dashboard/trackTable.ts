import { formatUnits, parseUnits } from 'ethers/utils';
import { configText } from '$core/config/config';
import type { CreatorTrack } from '../api/types';
import { localDate } from '../dates';

export type SortKey =
  | 'rank'
  | 'name'
  | 'upload_date'
  | 'saves'
  | 'liked'
  | 'matched'
  | 'voted'
  | 'revenue'
  | 'listening_time'
  | 'listeners'
  | 'status';

export type SortDirection = 'asc' | 'desc';

export interface SortState {
  key: SortKey;
  direction: SortDirection;
}

export const COLUMNS: { key: SortKey; label: string }[] = [
  { key: 'rank', label: 'RANK' },
  { key: 'name', label: 'NAME' },
  { key: 'upload_date', label: 'UPLOAD DATE' },
  { key: 'saves', label: 'SAVES' },
  { key: 'liked', label: 'LIKED' },
  { key: 'matched', label: 'MATCHED' },
  { key: 'voted', label: 'VOTED' },
  { key: 'revenue', label: 'REVENUE' },
  { key: 'listening_time', label: 'LISTENING TIME' },
  { key: 'listeners', label: 'LISTENERS' },
  { key: 'status', label: 'STATUS' },
];

/** The table opens in the service's order, with RANK marked descending. */
export const INITIAL_SORT: SortState = { key: 'rank', direction: 'desc' };

/** The current key reverses; any other key starts ascending (RANK included, the first time it is chosen). */
export function nextSort(current: SortState, key: SortKey, sorted: boolean): SortState {
  if (sorted && current.key === key) {
    return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  }
  return { key, direction: 'asc' };
}

const num = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : 0;

function sortValue(track: CreatorTrack, key: SortKey): number | string {
  switch (key) {
    case 'rank':
      return num(track.elo);
    case 'name':
      return (track.title ?? '').toLowerCase();
    case 'upload_date': {
      const time = track.created_at ? Date.parse(track.created_at) : NaN;
      return Number.isFinite(time) ? time : 0;
    }
    case 'saves':
      return num(track.total_saves);
    case 'liked':
      return num(track.total_likes);
    case 'matched':
      return num(track.total_appearances);
    case 'voted':
      return num(track.total_votes_received);
    // Revenue is proportional to the listened time, so the seconds order it exactly.
    case 'revenue':
    case 'listening_time':
      return num(track.total_listening_seconds);
    case 'listeners':
      return num(track.total_unique_listeners);
    case 'status':
      return track.status ?? '';
  }
}

/** A stable sort: equal values keep the order they had. */
export function sortTracks<T extends CreatorTrack>(tracks: T[], sort: SortState): T[] {
  const sign = sort.direction === 'asc' ? 1 : -1;
  return tracks
    .map((track, index) => ({ track, index, value: sortValue(track, sort.key) }))
    .sort((a, b) => {
      let order = 0;
      if (typeof a.value === 'number' && typeof b.value === 'number') order = a.value - b.value;
      else
        order = String(a.value) < String(b.value) ? -1 : String(a.value) > String(b.value) ? 1 : 0;
      return order !== 0 ? sign * order : a.index - b.index;
    })
    .map((entry) => entry.track);
}

/** "< 1 min", "N min", "Nh" or "Nh Mm". */
export function listeningTime(seconds: number | null | undefined): string {
  const total = num(seconds);
  if (total < 60) return '< 1 min';
  if (total < 3600) return `${Math.floor(total / 60)} min`;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return minutes === 0 ? `${hours}h` : `${hours}h ${minutes}m`;
}

const UNIT = 10n ** 18n;

/** A price per listened second as an exact fraction of BVX units. */
export interface Rate {
  units: bigint;
  per: bigint;
}

/** 1 BVX per listened minute: what the dashboard's figures assume when no price is configured. */
export const MINUTE_RATE: Rate = { units: UNIT, per: 60n };

function decimalUnits(text: string | undefined): bigint | null {
  if (text === undefined || !/^\d+(\.\d+)?$/.test(text.trim())) return null;
  try {
    return parseUnits(text.trim(), 18);
  } catch {
    return null;
  }
}

/** The creator's share of a listening charge in units of 10^-18 (0.4 when not configured). */
export function royaltyShare(text = configText('PUBLIC_ROYALTY_PERCENTAGE')): bigint {
  const share = decimalUnits(text);
  return share !== null && share <= UNIT ? share : parseUnits('0.4', 18);
}

/** The price of a listened second from PUBLIC_BVX_PER_SECOND, else one BVX a minute. */
export function listeningRate(text = configText('PUBLIC_BVX_PER_SECOND')): Rate {
  const units = decimalUnits(text);
  return units !== null && units > 0n ? { units, per: 1n } : MINUTE_RATE;
}

/** The creator's part of what the listened seconds were charged, in BVX units (rounded down). */
export function revenueUnits(seconds: number, rate: Rate, share: bigint): bigint {
  const whole = BigInt(Math.max(0, Math.floor(num(seconds))));
  return (whole * rate.units * share) / (rate.per * UNIT);
}

/** Units shown as BVX with a fixed number of decimals (rounded half up, exactly). */
export function bvxText(units: bigint, decimals: number): string {
  const step = 10n ** BigInt(18 - decimals);
  const rounded = ((units + step / 2n) / step) * step;
  const text = formatUnits(rounded, 18);
  const [whole, fraction = ''] = text.split('.');
  return decimals === 0 ? whole! : `${whole}.${fraction.padEnd(decimals, '0').slice(0, decimals)}`;
}

/** The table's revenue cell: "—" when nothing was listened. */
export function revenueText(
  seconds: number | null | undefined,
  rate: Rate = listeningRate(),
  share: bigint = royaltyShare(),
): string {
  if (!num(seconds)) return '—';
  return `${bvxText(revenueUnits(num(seconds), rate, share), 3)} BVX`;
}

/** Seconds of a "m:ss" duration; 0 when there is none. */
export function durationSeconds(duration: string | null | undefined): number {
  const match = /^(\d+):(\d{1,2})$/.exec((duration ?? '').trim());
  return match ? Number(match[1]) * 60 + Number(match[2]) : 0;
}

/** What one full play of the track earns the creator, with two decimals. */
export function incomePerStream(
  duration: string | null | undefined,
  rate: Rate = listeningRate(),
  share: bigint = royaltyShare(),
): string {
  return bvxText(revenueUnits(durationSeconds(duration), rate, share), 2);
}

/** "—" for a missing count. */
export const countText = (value: number | null | undefined): string =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : '—';

/** Ratings read the same in every section. */
export { ratingText } from '$core/ui/rating';

/** The upload day of a timestamp, in the viewer's own calendar. */
export function dateText(timestamp: string | null | undefined): string {
  const time = timestamp ? Date.parse(timestamp) : NaN;
  if (!Number.isFinite(time)) return '—';
  return localDate(new Date(time));
}
