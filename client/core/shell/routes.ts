export type BarKind = 'default' | 'enjoyer' | 'explorer' | 'creator';

const PUBLIC_EXACT = [
  '/',
  '/login',
  '/register',
  '/about',
  '/support',
  '/recovery',
  '/reset-password',
  '/download',
];
const PUBLIC_PREFIXES = ['/legal', '/news', '/enjoyer', '/creator', '/explorer'];

/** One trailing "/" is dropped before comparing; "/" itself stays. */
export function normalizePath(path: string): string {
  return path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
}

export function isPublicRoute(path: string): boolean {
  const address = normalizePath(path);
  return (
    PUBLIC_EXACT.includes(address) || PUBLIC_PREFIXES.some((prefix) => address.startsWith(prefix))
  );
}

/** Where the guard sends the visitor, or null to stay. */
export function guardRedirect(path: string, signedIn: boolean): string | null {
  const address = normalizePath(path);
  if (!signedIn && !isPublicRoute(address)) return '/login';
  if (signedIn && address === '/login') return '/';
  return null;
}

export function barFor(path: string): BarKind {
  if (path.startsWith('/enjoyer')) return 'enjoyer';
  if (path.startsWith('/explorer')) return 'explorer';
  if (path.startsWith('/creator')) return 'creator';
  return 'default';
}

/** These render at once, before the start-up session check has ended. */
export function skipsLoadingOverlay(path: string): boolean {
  return path.startsWith('/legal') || path.startsWith('/news');
}

const DEFAULT_BAR_PUBLIC = [
  '/',
  '/about',
  '/support',
  '/download',
  '/login',
  '/register',
  '/explorer',
  '/creator',
];

/** What the default bar shows between the logo and the profile area. */
export function defaultBarItems(path: string): 'sections' | 'public' | 'none' {
  const address = normalizePath(path);
  if (address === '/profile' || address.startsWith('/profile/')) return 'sections';
  if (
    DEFAULT_BAR_PUBLIC.includes(address) ||
    address.startsWith('/news') ||
    address.startsWith('/legal')
  ) {
    return 'public';
  }
  return 'none';
}
