import {
  authRequest,
  authRequestOnce,
  BASE_URL,
  publicRequest,
  type RequestResult,
} from '$core/api/makeRequest';
import { configText } from '$core/config/config';

export interface SessionEntry {
  id: number | string;
  current?: boolean;
  expires_at?: string;
}

/** The user record as the service sends it; only the fields the client reads are named. */
export interface User {
  user_id: number | string;
  username?: string;
  email?: string;
  first_name?: string;
  last_name?: string;
  gender?: string;
  day_of_birth?: string;
  country_id?: number | string | null;
  avatar_url?: string | null;
  referral_code?: string | null;
  created_at?: string;
  is_twofactor_active?: boolean;
  is_confirmed?: boolean;
  sessions?: SessionEntry[];
  [field: string]: unknown;
}

export interface RegisterFields {
  email: string;
  password: string;
  username: string;
  first_name: string;
  last_name: string;
  gender: string;
  day_of_birth: string;
  referral_code: string;
}

export interface LoginData {
  signin_data: { access_token: string[] };
  user: User;
}

export interface RefreshData {
  access_token: string[];
}

const MOCK_TOKEN = 'dev-mock-token';
const MOCK_USER: User = {
  user_id: 0,
  username: 'dev',
  email: 'dev@localhost',
  sessions: [{ id: 0, current: true }],
};

function devMock(): boolean {
  return configText('PUBLIC_DEV_MOCK') === 'true';
}

/**
 * Sign-in and refresh must send and receive the service's cookies, so they bypass the request layer
 * but keep its result shape and its handling of transport failures.
 */
async function credentialRequest<T>(path: string, body?: unknown): Promise<RequestResult<T>> {
  try {
    const init: RequestInit = {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'include',
    };
    if (body !== undefined) init.body = JSON.stringify(body);
    const response = await fetch(BASE_URL + path, init);
    const decoded: unknown = await response.json();
    if (response.ok) return { data: decoded as T };
    return { error: { status: response.status, body: decoded } };
  } catch (failure) {
    console.error('Failed to reach server:', failure);
    throw failure;
  }
}

export const authApi = {
  register(fields: RegisterFields): Promise<RequestResult> {
    const body: RegisterFields = {
      email: fields.email,
      password: fields.password,
      username: fields.username,
      first_name: fields.first_name,
      last_name: fields.last_name,
      gender: fields.gender,
      day_of_birth: fields.day_of_birth,
      referral_code: fields.referral_code,
    };
    return publicRequest('/auth/register', 'POST', body);
  },

  async login(email: string, password: string): Promise<RequestResult<LoginData>> {
    if (devMock())
      return { data: { signin_data: { access_token: [MOCK_TOKEN] }, user: MOCK_USER } };
    return credentialRequest<LoginData>('/auth/login', { email, password });
  },

  async refresh(): Promise<RequestResult<RefreshData>> {
    if (devMock()) return { data: { access_token: [MOCK_TOKEN] } };
    return credentialRequest<RefreshData>('/auth/refresh');
  },

  /** Its 401 is the verdict on the token, so it is never renewed and repeated. */
  checkSession(token: string): Promise<RequestResult<{ user: User }>> {
    return authRequestOnce<{ user: User }>(token, '/auth/check-session', 'POST');
  },

  applyReferral(token: string, code: string): Promise<RequestResult> {
    return authRequest(token, '/auth/apply-referral', 'POST', { referral_code: code });
  },

  /** Without an id the field is left out of the JSON, and the service decides. */
  revokeToken(token: string, sessionId: SessionEntry['id'] | undefined): Promise<RequestResult> {
    return authRequest(token, '/auth/revoke-token', 'POST', { session_id: sessionId });
  },

  sendConfirmation(token: string): Promise<RequestResult> {
    return authRequest(token, '/auth/send-confirmation', 'POST');
  },

  requestPasswordChange(body: unknown): Promise<RequestResult> {
    return publicRequest('/auth/request-pw-change', 'POST', body);
  },

  passwordChange(body: unknown): Promise<RequestResult> {
    return publicRequest('/auth/pw-change', 'POST', body);
  },
};
