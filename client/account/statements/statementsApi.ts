import { authRequest, type RequestResult } from '$core/api/makeRequest';
import { accessToken } from '../accessToken';

export interface Statement {
  from_date: string;
  to_date: string;
  timestamp?: string;
  html: string;
}

export interface OrderAnswer {
  statement_exists?: boolean;
  statement?: Statement;
}

export interface PollAnswer {
  status?: string;
  statement?: Statement;
}

export const statementsApi = {
  list(): Promise<RequestResult<Statement[]>> {
    return authRequest(accessToken(), '/profile/statements');
  },
  order(from: string, to: string): Promise<RequestResult<OrderAnswer>> {
    return authRequest(accessToken(), '/profile/gen-statement', 'POST', {
      from_date: from,
      to_date: to,
    });
  },
  poll(from: string, to: string): Promise<RequestResult<PollAnswer>> {
    const query = `from_date=${encodeURIComponent(from)}&to_date=${encodeURIComponent(to)}`;
    return authRequest(accessToken(), `/profile/statement?${query}`);
  },
};
