import { authRequest, BASE_URL, type RequestResult } from '$core/api/makeRequest';
import { accessToken } from '../accessToken';

export interface Country {
  id: number;
  name: string;
  code: string;
}

export interface ProfileUpdate {
  first_name?: string;
  last_name?: string;
  gender?: string;
  country_id?: number;
  /** "YYYY-MM-DD". */
  day_of_birth?: string;
}

export interface AffiliateStats {
  total_referrals?: number;
  activated_referrals?: number;
}

/** Whether the account is scheduled for deletion, and on which day ("YYYY-MM-DD"). */
export interface DeletionState {
  scheduled?: boolean;
  scheduled_for?: string | null;
}

/** The answer of a picture change: the new address, when the service names it. */
export interface AvatarAnswer {
  avatar_url?: string;
}

async function decode<T>(response: Response): Promise<RequestResult<T>> {
  const body: unknown = await response.json();
  return response.ok ? { data: body as T } : { error: { status: response.status, body } };
}

export const profileApi = {
  preferences(): Promise<RequestResult<{ streamer_mode?: boolean }>> {
    return authRequest(accessToken(), '/profile/preferences');
  },
  setStreamerMode(on: boolean): Promise<RequestResult> {
    return authRequest(accessToken(), '/profile/preferences', 'PATCH', { streamer_mode: on });
  },
  countries(): Promise<RequestResult<Country[]>> {
    return authRequest(accessToken(), '/user/countries');
  },
  country(id: number | string): Promise<RequestResult<Country>> {
    return authRequest(accessToken(), `/user/countries/${encodeURIComponent(String(id))}`);
  },
  changeUsername(username: string): Promise<RequestResult> {
    return authRequest(accessToken(), '/user/username', 'POST', { username });
  },
  updateProfile(fields: ProfileUpdate): Promise<RequestResult> {
    return authRequest(accessToken(), '/user/profile', 'PATCH', fields);
  },
  affiliateStats(): Promise<RequestResult<AffiliateStats>> {
    return authRequest(accessToken(), '/profile/affiliate-stats');
  },

  /** Multipart, so the browser writes the content type with its boundary. */
  async changeAvatar(file: File): Promise<RequestResult<AvatarAnswer>> {
    const form = new FormData();
    form.append('file', file);
    const response = await fetch(`${BASE_URL}/user/change-avatar`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${accessToken()}` },
      body: form,
    });
    return decode<AvatarAnswer>(response);
  },

  /** A failure to reach the service comes back as an error whose `detail` is "Network error". */
  async deleteAvatar(): Promise<RequestResult> {
    try {
      return await authRequest(accessToken(), '/user/delete-avatar', 'DELETE');
    } catch {
      return { error: { status: 0, body: { detail: 'Network error' } } };
    }
  },

  deletion(): Promise<RequestResult<DeletionState>> {
    return authRequest(accessToken(), '/user/deletion');
  },
  scheduleDeletion(): Promise<RequestResult<DeletionState>> {
    return authRequest(accessToken(), '/user/deletion', 'POST');
  },
  cancelDeletion(): Promise<RequestResult<DeletionState>> {
    return authRequest(accessToken(), '/user/deletion', 'DELETE');
  },

  remindIncompleteArtists(): Promise<RequestResult<{ owners_emailed?: number }>> {
    return authRequest(accessToken(), '/user/admin/remind-incomplete-artists', 'POST');
  },
};
