import { describe, expect, test } from 'vitest';
import { pageFromQuery, pagerFor } from './pager';

describe('news pager', () => {
  test.each([
    [1, 3, { prev: null, next: 2, pages: [1, 2, 3] }],
    [2, 3, { prev: 1, next: 3, pages: [1, 2, 3] }],
    [3, 3, { prev: 2, next: null, pages: [1, 2, 3] }],
    // Past the end (an old link): the way back leads to the last page, not further out.
    [9, 3, { prev: 3, next: null, pages: [1, 2, 3] }],
  ])('page %i of %i', (page, total, pager) => {
    expect(pagerFor(page, total)).toEqual(pager);
  });

  test.each([0, 1, NaN])('no pager for %s pages', (total) => {
    expect(pagerFor(1, total)).toBeNull();
  });

  test.each([
    [null, 1],
    ['', 1],
    ['2', 2],
    ['0', 1],
    ['-3', 1],
    ['2.5', 1],
    ['abc', 1],
    ['9999999', 1],
  ])('query page %j reads as %i', (value, page) => {
    expect(pageFromQuery(value)).toBe(page);
  });
});
