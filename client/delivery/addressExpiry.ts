/**
 * Signed audio addresses carry an expiry. Every player treats one as expired this long before it: a
 * file still loading or a seek that needs a new range must not meet a refused signature.
 */
export const EXPIRY_MARGIN_MS = 300_000;

/** No expiry never expires; an unreadable one always has. */
export function isExpired(expiresAt: string | null | undefined, now: number): boolean {
  if (expiresAt === null || expiresAt === undefined || expiresAt === '') return false;
  const time = Date.parse(expiresAt);
  if (Number.isNaN(time)) return true;
  return now > time - EXPIRY_MARGIN_MS;
}
