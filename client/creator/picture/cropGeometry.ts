/** The cropping window's viewport height in pixels. */
export const VIEWPORT_HEIGHT = 460;

/** The highest zoom factor: the square then covers a quarter of the shorter side. */
export const MAX_ZOOM = 4;

/**
 * Longest side of an exported picture. Large enough for the lowest zoom of a 2000-pixel-wide photo,
 * small enough for the engine's canvas and the service's picture limit.
 */
export const MAX_OUTPUT_SIDE = 2000;

/** Shorter side over longer side (1 for a square). */
export function aspect(width: number, height: number): number {
  return Math.min(width, height) / Math.max(width, height);
}

/** Z = A × (4 / A)^y for the zoom position y in 0 … 1. */
export function zoomFactor(y: number, a: number): number {
  return a * Math.pow(MAX_ZOOM / a, y);
}

/** The position at which Z = 1: the square covers the whole shorter side. */
export function startPosition(a: number): number {
  return Math.log(1 / a) / Math.log(MAX_ZOOM / a);
}

export const clampPosition = (y: number): number => Math.min(1, Math.max(0, y));

/** Image pixels to screen pixels at zoom 1. */
export function displayScale(viewportWidth: number, width: number, height: number): number {
  return Math.min(viewportWidth / width, VIEWPORT_HEIGHT / height);
}

/** Side of the crop square in image pixels. */
export function cropSide(width: number, height: number, zoom: number): number {
  return Math.min(width, height) / zoom;
}

/**
 * Keeps the crop centre where the square stays on the image: clamped to the image when the square
 * fits in that direction, centred on it when it does not.
 */
export function clampCentre(
  cx: number,
  cy: number,
  width: number,
  height: number,
  side: number,
): { cx: number; cy: number } {
  const h = side / 2;
  const axis = (c: number, size: number) =>
    size <= 2 * h ? size / 2 : Math.min(size - h, Math.max(h, c));
  return { cx: axis(cx, width), cy: axis(cy, height) };
}

/** Moves the centre against the pointer: a drag to the right shows more of the left. */
export function dragCentre(
  centre: { cx: number; cy: number },
  dx: number,
  dy: number,
  scale: number,
  zoom: number,
): { cx: number; cy: number } {
  return { cx: centre.cx - dx / (scale * zoom), cy: centre.cy - dy / (scale * zoom) };
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ExportPlan {
  /** Side of the output square in pixels. */
  side: number;
  /** The part of the image to copy, and where it lands on the black square (none when empty). */
  source: Rect | null;
  target: Rect | null;
}

/**
 * What "Crop & Use" draws: the square of round(S) image pixels whose corner is the rounded
 * (cx − S/2, cy − S/2), copied onto a black square of that side, scaled down when it is larger than
 * the output limit. Only the part that lies on the image is copied; the rest stays black.
 */
export function exportPlan(
  width: number,
  height: number,
  cx: number,
  cy: number,
  side: number,
): ExportPlan {
  const full = Math.max(1, Math.round(side));
  const out = Math.min(full, MAX_OUTPUT_SIDE);
  const scale = out / full;
  const x0 = Math.round(cx - full / 2);
  const y0 = Math.round(cy - full / 2);
  const left = Math.max(0, x0);
  const top = Math.max(0, y0);
  const right = Math.min(width, x0 + full);
  const bottom = Math.min(height, y0 + full);
  if (right <= left || bottom <= top) return { side: out, source: null, target: null };
  return {
    side: out,
    source: { x: left, y: top, w: right - left, h: bottom - top },
    target: {
      x: (left - x0) * scale,
      y: (top - y0) * scale,
      w: (right - left) * scale,
      h: (bottom - top) * scale,
    },
  };
}
