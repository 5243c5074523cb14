import { errorMessage } from '$core/api/errorMessage';

/**
 * A reward as the service sends it (integer units of 10^-18 BVX, as text or number) as a bigint; null
 * for anything that is not a whole, non-negative amount.
 */
export function rewardUnits(value: unknown): bigint | null {
  try {
    if (typeof value === 'number') {
      return Number.isInteger(value) && value >= 0 ? BigInt(value) : null;
    }
    if (typeof value === 'string' && /^\d+$/.test(value.trim())) return BigInt(value.trim());
  } catch {
    // not an amount
  }
  return null;
}

/** Units of 10^-18 BVX written with `decimals` places, rounded half up, without floating point. */
export function formatUnits(units: bigint, decimals = 2): string {
  const negative = units < 0n;
  const magnitude = negative ? -units : units;
  const step = 10n ** BigInt(18 - decimals);
  const rounded = (magnitude + step / 2n) / step;
  const scale = 10n ** BigInt(decimals);
  const whole = rounded / scale;
  const fraction = (rounded % scale).toString().padStart(decimals, '0');
  const text = decimals > 0 ? `${whole}.${fraction}` : `${whole}`;
  return negative ? `-${text}` : text;
}

/** Seconds as minutes, a colon and two-digit seconds: 5 → "0:05", 187 → "3:07". */
export function minutesSeconds(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The price of a skip as shown: the reward times 1.2, two decimals. */
export function skipPrice(reward: string): string {
  const value = Number(reward);
  return (Number.isFinite(value) ? value * 1.2 : 0).toFixed(2);
}

/**
 * What the explorer says about a refused vote: the service's own words (a vote before both samples
 * could be heard, a match already decided), or for too many votes a minute, which the service words
 * only as "slow down", when voting works again.
 */
export function voteRefusalText(error: { status: number; body: unknown }): string {
  if (error.status === 429) {
    return 'Too many votes in a minute. You can vote on this match again within a minute.';
  }
  return errorMessage(error.body) || 'Your vote was not counted. Please vote again.';
}
