/** The message a screen shows for a failure body: `detail`, or the first item's `msg` when it is a list. */
export function errorMessage(body: unknown): string {
  const detail = (body as { detail?: unknown } | null | undefined)?.detail;
  if (Array.isArray(detail)) {
    const msg = (detail[0] as { msg?: unknown } | undefined)?.msg;
    return typeof msg === 'string' ? msg : '';
  }
  return typeof detail === 'string' ? detail : '';
}
