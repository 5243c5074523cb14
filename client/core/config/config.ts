import { env } from '$env/dynamic/public';

/**
 * The public configuration, loaded once at boot from "/_app/env.js". Every value is text; each reader
 * converts what it needs. A key that is not configured reads as undefined.
 */
export type PublicConfig = Readonly<Record<string, string | undefined>>;

export function publicConfig(): PublicConfig {
  return env;
}

/** The raw text of a key, or undefined when the key is not configured. */
export function configText(key: string, source: PublicConfig = publicConfig()): string | undefined {
  return source[key];
}

/** A flag is on only when its text is exactly "true". */
export function configFlag(key: string, source: PublicConfig = publicConfig()): boolean {
  return source[key] === 'true';
}

/** Numeric conversion at the point of use: a missing key gives NaN, which callers treat as off. */
export function configNumber(key: string, source: PublicConfig = publicConfig()): number {
  return Number(source[key] ?? NaN);
}
