import { getAddress } from 'ethers/address';

// Only the plain hexadecimal form: checksummed-or-single-case, with or without "0x". ICAP ("XE…")
// and other encodings are not offered to the user, so they are refused rather than converted.
const HEX_ADDRESS = /^(?:0x)?([0-9a-fA-F]{40})$/;

/** The 40 hexadecimal digits of a valid destination, or null. */
function addressDigits(text: string): string | null {
  const digits = HEX_ADDRESS.exec(text.trim())?.[1];
  if (!digits) return null;
  if (digits === digits.toLowerCase() || digits === digits.toUpperCase()) return digits;
  // Mixed case is a checksum (EIP-55), and must be the right one.
  return getAddress(`0x${digits.toLowerCase()}`).slice(2) === digits ? digits : null;
}

export function isValidAddress(text: string): boolean {
  return addressDigits(text) !== null;
}

/** The destination as the service receives it: always with the "0x" prefix, case as typed. */
export function normalizeAddress(text: string): string | null {
  const digits = addressDigits(text);
  return digits === null ? null : `0x${digits}`;
}
