import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, test } from 'vitest';

// The theme's text and fill pairs, measured as WCAG 2 contrast ratios from the declared tokens.
// (Vitest runs from the repository's root and hands CSS imports over empty, so the file is read.)
const css = readFileSync(resolve('client/core/ui/theme.css'), 'utf8');

function token(name: string): string {
  const match = new RegExp(`--${name}:\\s*([^;]+);`).exec(css);
  if (!match) throw new Error(`no --${name} in theme.css`);
  return match[1]!.trim().replace(/var\(--([\w-]+)\)/g, (_, inner: string) => token(inner));
}

function rgb(colour: string): [number, number, number] {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour);
  if (hex) {
    const digits = hex[1]!.length === 3 ? [...hex[1]!].map((d) => d + d) : hex[1]!.match(/../g)!;
    return digits.map((d) => parseInt(d, 16)) as [number, number, number];
  }
  const fn = /^rgb\((\d+)[ ,]+(\d+)[ ,]+(\d+)\)$/.exec(colour);
  if (fn) return [Number(fn[1]), Number(fn[2]), Number(fn[3])];
  throw new Error(`not a colour: ${colour}`);
}

function luminance(colour: string): number {
  const [r, g, b] = rgb(colour).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

const ratio = (a: string, b: string) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
};

test.each([
  ['text on the accent', 'on-accent', 'accent'],
  ['text on the info fill', 'on-info', 'info'],
  ['text on the background', 'text', 'bg'],
  ['secondary text on the background', 'text-muted', 'bg'],
  ['secondary text on a raised surface', 'text-muted', 'surface-raised'],
  ['accent text on the background', 'accent-text', 'bg'],
  ['accent text on a hovered surface', 'accent-text', 'surface-hover'],
  ['danger text on the background', 'danger', 'bg'],
])('%s reads at 4.5:1 or more', (_, fg, bg) => {
  expect(ratio(token(fg), token(bg))).toBeGreaterThanOrEqual(4.5);
});
