import { searchActive, searchText, selectedCategory } from './stores/enjoyerStore';

/** The enjoyer bar's search box writes the listening section's search stores through this. */
export const enjoyerSearch = {
  text: { subscribe: searchText.subscribe },
  setText(text: string): void {
    searchText.set(text);
    searchActive.set(text !== '');
  },
  home(): void {
    searchText.set('');
    searchActive.set(false);
    selectedCategory.set('');
  },
};
