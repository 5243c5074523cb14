export type Platform = 'ios' | 'android' | 'desktop';

/** iPhone, iPad and iPod win over Android when a user agent names both. */
export function detectPlatform(userAgent: string): Platform {
  const ua = userAgent.toLowerCase();
  if (/iphone|ipad|ipod/.test(ua)) return 'ios';
  if (ua.includes('android')) return 'android';
  return 'desktop';
}
