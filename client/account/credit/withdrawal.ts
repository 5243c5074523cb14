import { isValidAddress, normalizeAddress } from './address';
import { toUnits } from './amounts';

export type WithdrawalCheck =
  | { kind: 'invalid-address' }
  | { kind: 'zero' }
  | { kind: 'unconvertible' }
  | { kind: 'insufficient' }
  | { kind: 'ok'; to: string; units: bigint };

/**
 * "WITHDRAW": the amount must convert exactly (at most 18 decimals), then, in this order, the
 * destination must be a plain hexadecimal address, the amount above zero (a negative one fails here), and no more than the
 * balance of the chosen asset (the service would refuse it anyway; saying so here costs no code).
 */
export function checkWithdrawal(
  address: string,
  amountText: string,
  balance: bigint,
): WithdrawalCheck {
  // A negative amount converts too, so that it is told apart from text that is not an amount and
  // gets the zero-amount message rather than no answer at all.
  const trimmed = amountText.trim();
  const negative = trimmed.startsWith('-');
  const magnitude = toUnits(negative ? trimmed.slice(1) : trimmed);
  const units = magnitude === null ? null : negative ? -magnitude : magnitude;
  if (units === null) return { kind: 'unconvertible' };
  if (!isValidAddress(address)) return { kind: 'invalid-address' };
  if (units <= 0n) return { kind: 'zero' };
  if (units > balance) return { kind: 'insufficient' };
  return { kind: 'ok', to: normalizeAddress(address) as string, units };
}

/** What the one-time code field keeps of what is typed or pasted. */
export function digitsOnly(text: string): string {
  return text.replace(/\D/g, '');
}
