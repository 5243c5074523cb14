import { configText, publicConfig, type PublicConfig } from '$core/config/config';

/** The widths the service scales its pictures to (its `w` query parameter); it refuses any other. */
export const PICTURE_WIDTHS = [64, 128, 200, 400] as const;

export interface PictureSource {
  src: string;
  srcset?: string;
}

const SCALABLE = /\.(jpe?g|png|webp)$/i;

/**
 * `src` and `srcset` for an <img> showing a service picture `shownWidth` CSS pixels wide: the smallest
 * copy that covers it on a normal screen (1x) and on a HiDPI one (2x), the stored picture where no
 * copy is wide enough. Anything that is not a picture of the service's own folders passes through.
 * A deployment whose CDN ignores `w` sends the stored picture for every candidate, which still shows
 * correctly: nothing may rely on the copy being smaller.
 */
export function pictureSource(
  url: string | null | undefined,
  shownWidth: number,
  source: PublicConfig = publicConfig(),
): PictureSource {
  const original = url ?? '';
  if (!isServicePicture(original, source) || !(shownWidth > 0)) return { src: original };
  const at = (density: number) => {
    const width = PICTURE_WIDTHS.find((w) => w >= shownWidth * density);
    return width === undefined ? original : withWidth(original, width);
  };
  const [one, two] = [at(1), at(2)];
  return one === two ? { src: one } : { src: one, srcset: `${one} 1x, ${two} 2x` };
}

function isServicePicture(url: string, source: PublicConfig): boolean {
  const [address = '', query = ''] = url.split('#', 1)[0]?.split('?', 2) ?? [];
  if (!SCALABLE.test(address) || new URLSearchParams(query).has('w')) return false;
  return ['PUBLIC_STATIC_ENDPOINT', 'PUBLIC_S3_CDN_ENDPOINT'].some((key) => {
    const base = configText(key, source)?.replace(/\/+$/, '');
    return !!base && address.startsWith(`${base}/`);
  });
}

function withWidth(url: string, width: number): string {
  const hash = url.indexOf('#');
  const [head, tail] = hash < 0 ? [url, ''] : [url.slice(0, hash), url.slice(hash)];
  return `${head}${head.includes('?') ? '&' : '?'}w=${width}${tail}`;
}
