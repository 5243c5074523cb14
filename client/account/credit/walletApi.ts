import { authRequest, type RequestResult } from '$core/api/makeRequest';
import { accessToken } from '../accessToken';

export type Asset = 'bvx' | 'matic';

export interface WalletData {
  address?: unknown;
  /** MATIC, integer text of 10^-18 units. */
  balance?: unknown;
  /** BVX, integer text of 10^-18 units. */
  tokenBalance?: unknown;
}

export interface WithdrawOrder {
  otp_code: string;
  to_address: string;
  /** Integer text of 10^-18 units of `asset`. */
  amount: string;
  asset: Asset;
}

export interface WithdrawAnswer {
  success?: boolean;
  message?: string;
}

export const walletApi = {
  wallet(): Promise<RequestResult<WalletData>> {
    return authRequest(accessToken(), '/profile/polygon-testnet-wallet');
  },
  anyPendingWithdraws(): Promise<RequestResult<{ anyPendingWithdraws?: boolean }>> {
    return authRequest(accessToken(), '/crypto/any-pending-withdraws');
  },
  checkDeposit(): Promise<RequestResult> {
    return authRequest(accessToken(), '/profile/check-deposit', 'POST');
  },
  withdraw(order: WithdrawOrder): Promise<RequestResult<WithdrawAnswer>> {
    return authRequest(accessToken(), '/crypto/withdraw', 'POST', order);
  },
};
