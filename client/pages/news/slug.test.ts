import { describe, expect, test } from 'vitest';
import { slugify } from './slug';

describe('slugify', () => {
  test.each([
    ['Hello, World — 2026!', 'hello-world-2026'],
    ['  Spaces   around  ', 'spaces-around'],
    ['snake_case and--dashes', 'snake-case-and-dashes'],
    ['-_- edges -_-', 'edges'],
    ['Tabs\tand\nlines', 'tabs-and-lines'],
    ['Café Déjà Vu', 'cafe-deja-vu'],
    ['Ärger über Öl', 'arger-uber-ol'],
    ['Straße', 'straße'],
    ['Мир музыки', 'мир-музыки'],
    ['音楽 2026', '音楽-2026'],
    ['!!!', ''],
    ['', ''],
  ])('%j becomes %j', (title, slug) => {
    expect(slugify(title)).toBe(slug);
  });

  test('the result goes into an address percent-encoded', () => {
    expect(encodeURIComponent(slugify('Café Мир'))).toBe('cafe-%D0%BC%D0%B8%D1%80');
  });
});
