export type CreatorTab = 'dashboard' | 'tracks' | 'albums' | 'artists' | 'individual_track';

const TABS: CreatorTab[] = ['dashboard', 'tracks', 'albums', 'artists', 'individual_track'];
const KEY = 'creator_tab';

/** The tab kept from the last visit; anything else opens the information tab. */
export function storedTab(storage: Storage | undefined = globalThis.localStorage): CreatorTab {
  const value = storage?.getItem(KEY);
  return TABS.includes(value as CreatorTab) ? (value as CreatorTab) : 'dashboard';
}

export function storeTab(
  tab: CreatorTab,
  storage: Storage | undefined = globalThis.localStorage,
): void {
  storage?.setItem(KEY, tab);
}
