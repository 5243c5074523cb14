/**
 * The address each signed-in user was last on, so that starting the window again brings them back
 * there. Only the path is kept: query strings carry one-time tokens (password reset, e-mail
 * confirmation, Google sign-in) and links that start playback.
 */
export const LAST_ROUTE_KEY = 'bvx_last_route';

export function lastRouteKey(userId: string | number): string {
  return `${LAST_ROUTE_KEY}:${userId}`;
}

/** Where a start lands; only a start that lands here is moved on. */
const START_PATHS = new Set(['/', '/index.html']);
/** Screens that belong to signing in, not places to come back to. */
const PASSING = ['/login', '/register', '/recovery', '/reset-password', '/verify', '/auth'];

export function isRememberedRoute(path: string): boolean {
  if (!path.startsWith('/') || path.startsWith('//') || path.length > 1024) return false;
  if (START_PATHS.has(path)) return true;
  return !PASSING.some((prefix) => path === prefix || path.startsWith(prefix + '/'));
}

function storageOf(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * `follow` is told the address and the signed-in user whenever either changes, once the start-up
 * session check has finished. The first user seen in the run, if the window is still on the start
 * address, is sent back to their last address (the return value); from then on every address they
 * visit is written. Signed out, nothing is read or written.
 */
export function createRouteMemory(storage: Storage | null = storageOf()) {
  let decided = false;
  return {
    follow(path: string, userId: string | number | null): string | null {
      if (userId === null) return null;
      if (!decided) {
        decided = true;
        if (START_PATHS.has(path)) {
          let saved: string | null = null;
          try {
            saved = storage?.getItem(lastRouteKey(userId)) ?? null;
          } catch {
            saved = null;
          }
          if (saved && !START_PATHS.has(saved) && isRememberedRoute(saved)) return saved;
        }
      }
      if (!isRememberedRoute(path)) return null;
      try {
        storage?.setItem(lastRouteKey(userId), path);
      } catch {
        // A full or refused storage only costs the way back.
      }
      return null;
    },
  };
}
