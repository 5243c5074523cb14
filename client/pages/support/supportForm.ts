import throttle from 'lodash-es/throttle';
import { publicRequest, type RequestResult } from '$core/api/makeRequest';
import { errorMessage } from '$core/api/errorMessage';
import { configText } from '$core/config/config';

export const CONTENT_LIMIT = 500;
export const SUBMIT_INTERVAL_MS = 3000;
export const SUPPORT_ACTION = 'send_support_message';

export interface SupportFields {
  email: string;
  subject: string;
  content: string;
}

export type SupportOutcome =
  { kind: 'missing' } | { kind: 'sent' } | { kind: 'failed'; message: string };

/** Every field must hold more than white space; the e-mail address is the service's to judge. */
export function missingFields(fields: SupportFields): boolean {
  return !fields.email.trim() || !fields.subject.trim() || !fields.content.trim();
}

export function sendSupportMessage(fields: SupportFields): Promise<RequestResult> {
  return publicRequest(
    '/support/send-message',
    'POST',
    { subject: fields.subject, email: fields.email, content: fields.content },
    {
      recaptcha: {
        siteKey: configText('PUBLIC_RECAPTCHA_SITEKEY') ?? '',
        action: SUPPORT_ACTION,
        mode: 'header',
      },
    },
  );
}

/**
 * One press of SUBMIT: checks, sends the fields as typed, and says what the screen should show. A
 * refusal carries the service's own reason, so the sender knows what to change.
 */
export async function submitSupport(
  fields: SupportFields,
  send: (fields: SupportFields) => Promise<RequestResult> = sendSupportMessage,
): Promise<SupportOutcome> {
  if (missingFields(fields)) return { kind: 'missing' };
  try {
    const result = await send(fields);
    if (!result.error) return { kind: 'sent' };
    const reason = errorMessage(result.error.body) || 'Unknown error';
    return { kind: 'failed', message: `Failed to send message: ${reason}` };
  } catch (failure) {
    const reason = failure instanceof Error && failure.message ? failure.message : 'Unknown error';
    return { kind: 'failed', message: `An error occurred: ${reason}` };
  }
}

/**
 * Runs `press` at most once per interval: a press inside the interval after the last run is dropped,
 * never kept for later.
 */
export function submitGuard(press: () => void, interval = SUBMIT_INTERVAL_MS): () => void {
  return throttle(press, interval, { leading: true, trailing: false });
}
