import { errorMessage } from '$core/api/errorMessage';

/** "Failed to …: " with what the service said about an error result. */
export function refusedText(prefix: string, error: { status: number; body: unknown }): string {
  return `${prefix}${errorMessage(error.body) || `status ${error.status}`}`;
}

/** "Error …: " with the failure's own description. */
export function failureText(prefix: string, failure: unknown): string {
  return `${prefix}${failure instanceof Error ? failure.message : String(failure)}`;
}
