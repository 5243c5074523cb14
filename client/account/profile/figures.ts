import { configText } from '$core/config/config';
import { formatAmount, parseUnitsText, toUnits } from '../credit/amounts';
import type { Balance } from '$core/shell/balance';

/** Dollars per token on the account screen (fixed here; the build's own rate is not used). */
const DOLLARS_PER_TOKEN_NUMERATOR = 625n;
const DOLLARS_PER_TOKEN_DENOMINATOR = 100000n;

export interface BalanceFigures {
  bvx: string;
  minutes: string;
  usd: string;
}

const NONE: BalanceFigures = { bvx: '---', minutes: '---', usd: '---' };

/**
 * The three figures of the account header from the shell's balance: tokens with two decimals, the
 * minutes of listening the balance pays for at the build's listening rate, and its dollar value.
 */
export function balanceFigures(
  balance: Balance,
  rateText = configText('PUBLIC_BVX_PER_SECOND'),
): BalanceFigures {
  const units = parseUnitsText(balance);
  if (units === null) return NONE;
  const perSecond = toUnits(rateText ?? '');
  const minutes =
    perSecond && perSecond > 0n ? (units / (perSecond * 60n)).toString() : formatAmount(units, 0);
  return {
    bvx: formatAmount(units, 2),
    minutes,
    usd: formatAmount((units * DOLLARS_PER_TOKEN_NUMERATOR) / DOLLARS_PER_TOKEN_DENOMINATOR, 2),
  };
}
