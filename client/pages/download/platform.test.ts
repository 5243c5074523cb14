import { expect, test } from 'vitest';
import { detectPlatform } from './platform';

test.each([
  ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios'],
  ['Mozilla/5.0 (iPad; CPU OS 16_4 like Mac OS X)', 'ios'],
  ['Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)', 'ios'],
  ['Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile', 'android'],
  ['MOZILLA/5.0 (LINUX; ANDROID 9)', 'android'],
  ['Mozilla/5.0 (iPad; Android-like shell) Android', 'ios'],
  ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'desktop'],
  ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'desktop'],
  ['', 'desktop'],
])('%j is %s', (userAgent, platform) => {
  expect(detectPlatform(userAgent)).toBe(platform);
});
