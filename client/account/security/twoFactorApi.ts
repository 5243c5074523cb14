import { authRequest, type RequestResult } from '$core/api/makeRequest';
import { authApi } from '$core/session/authApi';
import { accessToken } from '../accessToken';

export interface CreatedSecret {
  secret_key?: string;
  recovery_codes?: string[];
}

export const twoFactorApi = {
  isActive(): Promise<RequestResult<{ isActive?: boolean }>> {
    return authRequest(accessToken(), '/twofactorauth/is-active');
  },
  create(): Promise<RequestResult<CreatedSecret>> {
    return authRequest(accessToken(), '/twofactorauth/create', 'POST');
  },
  activate(code: string): Promise<RequestResult<{ success?: boolean }>> {
    return authRequest(accessToken(), '/twofactorauth/activate', 'POST', { otp_code: code });
  },
  deactivate(code: string): Promise<RequestResult<{ success?: boolean }>> {
    return authRequest(accessToken(), '/twofactorauth/deactivate', 'POST', {
      otp_code: code,
      recovery_word: '',
    });
  },
  revokeSession(id: number | string): Promise<RequestResult> {
    return authApi.revokeToken(accessToken(), id);
  },
  sendConfirmation(): Promise<RequestResult> {
    return authApi.sendConfirmation(accessToken());
  },
};
