import { formatUnits } from 'ethers/utils';

export type Balance = string | number | null | undefined;

/** Smallest units (10^-18 BVX) to BVX with fixed decimals; null when the value is not an amount. */
export function formatBalance(value: Balance, decimals: number): string | null {
  if (value === null || value === undefined || value === '') return null;
  try {
    const units =
      typeof value === 'number' && !Number.isInteger(value)
        ? Number(value) / 1e18
        : Number(formatUnits(BigInt(value), 18));
    return Number.isFinite(units) ? units.toFixed(decimals) : null;
  } catch {
    return null;
  }
}

/** The explorer and creator bars show a balance only while one is held; a numeric zero counts as none. */
export function hasBalance(value: Balance): boolean {
  return value !== null && value !== undefined && value !== '' && value !== 0;
}
