import { expect, test } from 'vitest';
import { get } from 'svelte/store';
import {
  clearSearch,
  openSearch,
  searchActive,
  searchFor,
  searchText,
  selectCategory,
  selectedCategory,
  setSearchText,
  showBrowse,
} from './homeState';

// Every way in and out of the search view, from a search for "jazz" over the Partners category:
// what the text, the view and the category are afterwards.
test.each<[string, () => void, [string, boolean, string]]>([
  ['the shell box types', () => searchFor('rock'), ['rock', true, 'Partners']],
  ['the shell box is emptied', () => searchFor(''), ['', false, 'Partners']],
  ['the narrow box types', () => setSearchText(''), ['', true, 'Partners']],
  ['the sidebar "Home"', showBrowse, ['jazz', false, '']],
  ['the bottom bar or shell "Home"', clearSearch, ['', false, '']],
  [
    'the bottom bar "Search" after "Home"',
    () => {
      showBrowse();
      openSearch();
    },
    ['jazz', true, ''],
  ],
])('%s', (_name, action, after) => {
  searchFor('jazz');
  selectCategory('Partners');
  action();
  expect([get(searchText), get(searchActive), get(selectedCategory)]).toEqual(after);
});
