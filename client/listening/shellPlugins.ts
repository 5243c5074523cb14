import { clearSearch, searchFor, searchText } from './home/homeState';

/** The enjoyer bar's search box drives the home screen's search through this. */
export const enjoyerSearch = {
  text: searchText,
  setText: searchFor,
  home: clearSearch,
};
