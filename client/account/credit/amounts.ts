import { formatUnits, parseUnits } from 'ethers/utils';

/** Both assets count in units of 10^-18. */
export const DECIMALS = 18;
/** What "+" and "-" add or take away: 0.01 of the asset. */
export const STEP_UNITS = 10n ** 16n;

const DECIMAL_TEXT = /^(\d+)?(?:\.(\d*))?$/;

/**
 * Decimal text as typed (e.g. "0.21") to units, without passing through floating point. Null for
 * text that is empty, negative, not a plain decimal, or more precise than a unit.
 */
export function toUnits(text: string): bigint | null {
  const trimmed = text.trim();
  const match = DECIMAL_TEXT.exec(trimmed);
  if (!match || (match[1] === undefined && !match[2])) return null;
  if ((match[2] ?? '').length > DECIMALS) return null;
  return parseUnits(`${match[1] ?? '0'}.${match[2] || '0'}`, DECIMALS);
}

/** Units back to the shortest decimal text that names them exactly ("1", "0.21"). */
export function unitsToText(units: bigint): string {
  const text = formatUnits(units, DECIMALS);
  return text.endsWith('.0') ? text.slice(0, -2) : text;
}

/** An integer text of units as the service sends it; null when it is not one. */
export function parseUnitsText(value: unknown): bigint | null {
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return BigInt(value);
  if (typeof value !== 'string' || !/^\d+$/.test(value)) return null;
  return BigInt(value);
}

/** Units shown with a fixed number of decimals, rounded half up (1.23456 → "1.235"). */
export function formatAmount(units: bigint, places: number): string {
  const scale = 10n ** BigInt(DECIMALS - places);
  const rounded = (units + scale / 2n) / scale;
  if (places === 0) return rounded.toString();
  const digits = rounded.toString().padStart(places + 1, '0');
  return `${digits.slice(0, -places)}.${digits.slice(-places)}`;
}

/**
 * "+" and "-": one step up or down from what the field holds, never below zero. Text that is not an
 * amount counts as zero.
 */
export function stepAmount(text: string, direction: 1 | -1): string {
  const current = toUnits(text) ?? 0n;
  const next = current + BigInt(direction) * STEP_UNITS;
  return unitsToText(next < 0n ? 0n : next);
}
