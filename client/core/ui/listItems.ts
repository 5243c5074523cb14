export type AddOutcome = { items: string[]; message: '' } | { items: null; message: string };

/** The limit is tested first, then duplicates in any letter case; the text is stored trimmed and lower-cased. */
export function addListItem(items: string[], text: string, maxItems?: number): AddOutcome | null {
  const value = text.trim().toLowerCase();
  if (!value) return null;
  if (maxItems !== undefined && items.length >= maxItems) {
    return { items: null, message: `You can only add up to ${maxItems} items.` };
  }
  if (items.some((item) => item.toLowerCase() === value)) {
    return { items: null, message: 'This item has already been added.' };
  }
  return { items: [...items, value], message: '' };
}
