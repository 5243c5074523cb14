/** What the error page says for an error raised while a screen was loaded or shown. */
export type ErrorKind = 'not-found' | 'unreachable' | 'failed';

export const ERROR_TITLES: Record<ErrorKind, string> = {
  'not-found': 'Page Not Found',
  unreachable: "Can't reach Brennavox",
  failed: 'Something went wrong',
};

// A screen's code fetched on demand while the network or the server is gone, as each engine words it.
const NETWORK_FAILURE =
  /dynamically imported module|module script failed|failed to fetch|load failed|networkerror/i;

/**
 * 404 is an address that matches no screen; a failure to fetch a screen's code (or anything else the
 * network refused) is the service being out of reach, not a missing page; the rest is a fault.
 */
export function errorKind(status: number, error: unknown): ErrorKind {
  if (status === 404) return 'not-found';
  const message = error instanceof Error ? error.message : String(error ?? '');
  return NETWORK_FAILURE.test(message) ? 'unreachable' : 'failed';
}
