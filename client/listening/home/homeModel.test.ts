import { expect, test } from 'vitest';
import type { HomeCategory, PreparedTrack } from '../api/types';
import { applyTagFilter, homeSections, matchesTags, toggleTag } from './homeModel';

const tags = (...names: string[]) => names.map((name) => ({ name }));

test.each([
  [['Rock'], [], true],
  [['Rock'], ['rock'], true],
  [['hip-hop', 'JAZZ'], ['Jazz', 'Pop'], true],
  [['Rock'], ['Pop', 'Jazz'], false],
  [[], ['Pop'], false],
  [['Rock and Roll'], ['Rock'], false],
])('a track tagged %j with %j selected is shown: %s', (trackTags, selected, shown) => {
  expect(matchesTags({ tags: trackTags }, tags(...selected))).toBe(shown);
});

test('the filter hides and shows rows again; unselecting every tag shows all', () => {
  const list = [
    { id: '1', tags: ['Rock'], is_displayed: true },
    { id: '2', tags: ['Pop'], is_displayed: true },
    { id: '3', tags: ['Jazz'], is_displayed: true },
  ] as PreparedTrack[];
  const filtered = applyTagFilter(list, tags('rock', 'JAZZ'));
  expect(filtered.map((t) => t.is_displayed)).toEqual([true, false, true]);
  expect(applyTagFilter(filtered, []).map((t) => t.is_displayed)).toEqual([true, true, true]);
});

test('a tag button adds its tag, or removes it when already selected (by name)', () => {
  const one = toggleTag([], { name: 'Rock' });
  const two = toggleTag(one, { name: 'Pop' });
  expect(two).toEqual(tags('Rock', 'Pop'));
  expect(toggleTag(two, { name: 'Rock' })).toEqual(tags('Pop'));
});

test('sections: trending from the main "all_genres", partners, then every non-main category', () => {
  const c = (id: string) => ({ id, name: id });
  const categories: HomeCategory[] = [
    { name: 'Editors', is_main: false, collections: [c('e1')] },
    { name: 'all_genres', is_main: true, collections: [c('t1'), c('t2')] },
    { name: 'Hidden main', is_main: true, collections: [c('h1')] },
    { name: 'Partners', is_main: true, collections: [c('p1')] },
    { name: 'Empty', is_main: false, collections: [] },
  ];
  const sections = homeSections(categories);
  expect(sections.featured).toEqual(c('t1'));
  expect(sections.trending).toEqual([c('t1'), c('t2')]);
  expect(sections.partners?.name).toBe('Partners');
  expect(sections.others.map((x) => x.name)).toEqual(['Editors', 'Empty']);
  expect(homeSections([])).toEqual({ trending: [], featured: null, partners: null, others: [] });
});
