import { authRequest } from '$core/api/makeRequest';
import { configText } from '$core/config/config';

export interface MatchData {
  match_id: string;
  track_a_id: string;
  track_b_id: string;
  track_a_title?: string | null;
  track_b_title?: string | null;
  /** Sample addresses signed with the match, so that an account out of BVX can still vote. */
  track_a_url?: string | null;
  track_b_url?: string | null;
  urls_expire_at?: string | null;
}

export interface ExplorerTag {
  name: string;
}

export interface VoteBody {
  recaptchaToken: string;
  matchId: string;
  winnerTrackId: string | null;
}

function tagQuery(tag: string): string {
  return tag ? `?tag=${encodeURIComponent(tag)}` : '';
}

export const explorerApi = {
  getTags: (token: string, search: string, page = 1, limit = 10) =>
    authRequest<{ tags: ExplorerTag[]; hasMore?: boolean }>(
      token,
      `/tags/explorer?search=${encodeURIComponent(search)}&page=${page}&limit=${limit}`,
    ),

  initMatch: (token: string, tag: string) =>
    authRequest<MatchData>(token, `/explorer/initmatch${tagQuery(tag)}`),

  nextMatch: (token: string, tag: string) =>
    authRequest<MatchData>(token, `/explorer/match${tagQuery(tag)}`),

  vote: (token: string, body: VoteBody) =>
    authRequest<{ reward?: string | number }>(token, '/explorer/vote', 'POST', body),

  skip: (token: string, matchId: string) =>
    authRequest<unknown>(token, '/explorer/skip', 'POST', { matchId }),
};

/**
 * A track's waveform from the delivery network: bar heights in percent. Anything but a non-empty list
 * of numbers (or no answer at all) gives null, and the caller keeps its default pattern.
 */
export async function fetchWaveform(trackId: string): Promise<number[] | null> {
  const base = configText('PUBLIC_S3_CDN_ENDPOINT') ?? '';
  try {
    const response = await fetch(`${base}/waveforms/${encodeURIComponent(trackId)}.json`);
    if (!response.ok) return null;
    const body: unknown = await response.json();
    if (!Array.isArray(body) || body.length === 0) return null;
    if (!body.every((value) => typeof value === 'number' && Number.isFinite(value))) return null;
    return body.map((value: number) => Math.min(100, Math.max(0, value)));
  } catch {
    return null;
  }
}
