import QRCode from 'qrcode';

export const ISSUER = 'Brennavox';
export const DEFAULT_ACCOUNT_NAME = 'brennavox_user';

export const INVALID_CODE = 'Invalid OTP code';
export const UNREACHABLE =
  'Could not reach the server. Please check your connection and try again.';

/** The authenticator entry exactly as authenticator apps read it; nothing in it is escaped. */
export function otpauthUri(accountName: string, secret: string): string {
  return `otpauth://totp/${ISSUER}:${accountName}?secret=${secret}&issuer=${ISSUER}`;
}

/** The entry as a black-on-white QR code, a PNG data address. */
export function qrImage(uri: string): Promise<string> {
  return QRCode.toDataURL(uri, {
    errorCorrectionLevel: 'M',
    margin: 2,
    width: 220,
    color: { dark: '#000000ff', light: '#ffffffff' },
  });
}

/** The backup codes as the clipboard gets them: one per line, each trimmed. */
export function codesText(codes: string[]): string {
  return codes.map((code) => code.trim()).join('\n');
}
