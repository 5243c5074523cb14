import { describe, expect, test } from 'vitest';
import {
  aspect,
  clampCentre,
  cropSide,
  displayScale,
  dragCentre,
  exportPlan,
  startPosition,
  zoomFactor,
} from './cropGeometry';

// Output side and square for an image at a zoom position, the centre starting in the middle.
function atZoom(width: number, height: number, y: number | 'start') {
  const a = aspect(width, height);
  const position = y === 'start' ? startPosition(a) : y;
  const zoom = zoomFactor(position, a);
  const side = cropSide(width, height, zoom);
  const centre = clampCentre(width / 2, height / 2, width, height, side);
  return { zoom, side, plan: exportPlan(width, height, centre.cx, centre.cy, side) };
}

describe('zoom and output', () => {
  test.each([
    // width, height, position, zoom, output side, copied source, target on the square
    [
      1000,
      1000,
      'start',
      1,
      1000,
      { x: 0, y: 0, w: 1000, h: 1000 },
      { x: 0, y: 0, w: 1000, h: 1000 },
    ],
    [1000, 1000, 1, 4, 250, { x: 375, y: 375, w: 250, h: 250 }, { x: 0, y: 0, w: 250, h: 250 }],
    [
      2000,
      1000,
      'start',
      1,
      1000,
      { x: 500, y: 0, w: 1000, h: 1000 },
      { x: 0, y: 0, w: 1000, h: 1000 },
    ],
    // The lowest zoom: the whole width, black above and below.
    [
      2000,
      1000,
      0,
      0.5,
      2000,
      { x: 0, y: 0, w: 2000, h: 1000 },
      { x: 0, y: 500, w: 2000, h: 1000 },
    ],
    [2000, 1000, 1, 4, 250, { x: 875, y: 375, w: 250, h: 250 }, { x: 0, y: 0, w: 250, h: 250 }],
  ] as const)('%i×%i at %s: zoom %f, %i px', (w, h, y, zoom, out, source, target) => {
    const result = atZoom(w, h, y);
    expect(result.zoom).toBeCloseTo(zoom, 9);
    expect(result.plan.side).toBe(out);
    expect(result.plan.source).toEqual(source);
    expect(result.plan.target).toEqual(target);
  });

  test('a large photo is scaled down to 2000 px, keeping the black band in proportion', () => {
    const { plan } = atZoom(6000, 3000, 0);
    expect(plan.side).toBe(2000);
    expect(plan.source).toEqual({ x: 0, y: 0, w: 6000, h: 3000 });
    expect(plan.target!.x).toBeCloseTo(0);
    expect(plan.target!.y).toBeCloseTo(500);
    expect(plan.target!.w).toBeCloseTo(2000);
    expect(plan.target!.h).toBeCloseTo(1000);
  });

  test('display scale is limited by the 460 px height or the viewport width', () => {
    expect(displayScale(800, 2000, 1000)).toBeCloseTo(0.4);
    expect(displayScale(800, 1000, 1000)).toBeCloseTo(0.46);
  });
});

describe('dragging and clamping', () => {
  test.each([
    // start centre, drag (screen px), side, expected centre
    [{ cx: 1000, cy: 500 }, [-5000, 0], 1000, { cx: 1500, cy: 500 }],
    [{ cx: 1000, cy: 500 }, [5000, 0], 1000, { cx: 500, cy: 500 }],
    [{ cx: 1000, cy: 500 }, [40, 40], 250, { cx: 900, cy: 400 }],
    // A square larger than the image's height stays centred on it vertically.
    [{ cx: 1000, cy: 500 }, [0, -900], 2000, { cx: 1000, cy: 500 }],
  ] as const)('from %o by %o (side %i)', (start, [dx, dy], side, expected) => {
    const moved = dragCentre(start, dx, dy, 0.4, 1);
    expect(clampCentre(moved.cx, moved.cy, 2000, 1000, side)).toEqual(expected);
  });
});
