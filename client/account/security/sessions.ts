import type { SessionEntry } from '$core/session/authApi';

export interface LiveSession extends SessionEntry {
  browser?: string;
  os?: string;
  ip_address?: string;
}

function expiresAfter(entry: SessionEntry, now: Date): boolean {
  const expires = entry.expires_at ? new Date(entry.expires_at).getTime() : NaN;
  return expires > now.getTime();
}

/** The sessions still alive at `now`, in service order. */
export function liveSessions(sessions: unknown, now: Date = new Date()): LiveSession[] {
  if (!Array.isArray(sessions)) return [];
  return (sessions as LiveSession[]).filter((entry) => expiresAfter(entry, now));
}

/** "Expires:" in the reader's locale, with the short name of their time zone. */
export function expiryText(expiresAt: string | undefined): string {
  if (!expiresAt) return '';
  return new Date(expiresAt).toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    timeZoneName: 'short',
  });
}

/**
 * "LOGOUT FROM OTHER DEVICES": every other live session is revoked at once, each on its own. The list
 * that remains is the current session, when it is still alive, and any session whose revocation
 * failed: that one is still signed in, so it must stay in sight.
 */
export async function revokeOthers(
  sessions: LiveSession[],
  revoke: (id: LiveSession['id']) => Promise<boolean>,
  now: Date = new Date(),
): Promise<LiveSession[]> {
  const others = sessions.filter((entry) => !entry.current && expiresAfter(entry, now));
  const outcomes = await Promise.all(
    others.map(async (entry) => {
      try {
        if (await revoke(entry.id)) return true;
      } catch (failure) {
        console.error(`Failed to revoke session ${String(entry.id)}`, failure);
        return false;
      }
      console.error(`Failed to revoke session ${String(entry.id)}`);
      return false;
    }),
  );
  const kept = new Set(others.filter((_, index) => !outcomes[index]));
  return sessions.filter(
    (entry) => kept.has(entry) || (entry.current === true && expiresAfter(entry, now)),
  );
}
