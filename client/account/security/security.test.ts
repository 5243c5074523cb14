import { describe, expect, test, vi } from 'vitest';
import { liveSessions, revokeOthers, type LiveSession } from './sessions';
import { codesText, otpauthUri } from './twoFactor';

const now = new Date('2026-06-01T12:00:00Z');
const session = (id: number, expires: string, current = false): LiveSession => ({
  id,
  expires_at: expires,
  current,
  browser: 'WebKit',
  os: 'Linux',
  ip_address: '127.0.0.1',
});

test('the authenticator entry is written exactly, without escaping', () => {
  expect(otpauthUri('ann_01', 'JBSWY3DPEHPK3PXP')).toBe(
    'otpauth://totp/Brennavox:ann_01?secret=JBSWY3DPEHPK3PXP&issuer=Brennavox',
  );
});

test('backup codes are copied one per line, trimmed', () => {
  expect(codesText([' a1 ', 'b2', 'c3\n'])).toBe('a1\nb2\nc3');
});

describe('sessions', () => {
  test('those that expired before the screen loaded are not listed', () => {
    const list = [
      session(1, '2026-06-01T11:59:59Z'),
      session(2, '2026-06-02T00:00:00Z', true),
      session(3, '2026-06-01T12:00:00Z'),
      session(4, '2026-07-01T00:00:00Z'),
    ];
    expect(liveSessions(list, now).map((entry) => entry.id)).toEqual([2, 4]);
    expect(liveSessions(undefined, now)).toEqual([]);
  });

  test('logging out of three other devices sends three revocations and keeps the current one', async () => {
    const list = [
      session(1, '2026-07-01T00:00:00Z'),
      session(2, '2026-07-01T00:00:00Z', true),
      session(3, '2026-07-01T00:00:00Z'),
      session(4, '2026-07-01T00:00:00Z'),
    ];
    const revoke = vi.fn(async (_id: LiveSession['id']) => true);
    const left = await revokeOthers(list, revoke, now);
    expect(revoke.mock.calls.map(([id]) => id)).toEqual([1, 3, 4]);
    expect(left.map((entry) => entry.id)).toEqual([2]);
  });

  test('a session whose revocation failed stays listed, and the others still go', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const list = [
      session(1, '2026-07-01T00:00:00Z'),
      session(2, '2026-07-01T00:00:00Z'),
      session(3, '2026-07-01T00:00:00Z'),
      session(4, '2026-07-01T00:00:00Z', true),
    ];
    const revoke = vi.fn(async (id: LiveSession['id']) => {
      if (id === 1) throw new TypeError('network');
      return id !== 2;
    });
    const left = await revokeOthers(list, revoke, now);
    expect(revoke).toHaveBeenCalledTimes(3);
    expect(left.map((entry) => entry.id)).toEqual([1, 2, 4]);
    expect(console.error).toHaveBeenCalledWith('Failed to revoke session 1', expect.anything());
  });

  test('without a live current session the list ends empty', async () => {
    const list = [session(1, '2026-07-01T00:00:00Z'), session(2, '2026-05-01T00:00:00Z', true)];
    expect(await revokeOthers(list, async () => true, now)).toEqual([]);
  });
});
