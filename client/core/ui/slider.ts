/**
 * The played part of a `.slider` (slider.css) as the percentage its `--fill` variable takes: where
 * `value` lies between `min` and `max`, clamped to the track. A value that is not a number fills
 * nothing, so a slider with no duration yet shows an empty track rather than a broken gradient.
 */
export function sliderFill(value: number, min = 0, max = 100): string {
  const span = max - min;
  if (!Number.isFinite(value) || !(span > 0)) return '0%';
  const fraction = Math.min(Math.max((value - min) / span, 0), 1);
  return `${Math.round(fraction * 10_000) / 100}%`;
}
