/**
 * The address part a new post gets from its title: lower case, trimmed, only letters, digits,
 * underscores, spaces and hyphens kept, each run of spaces, underscores and hyphens made one hyphen,
 * no hyphen at either end. Accented Latin letters lose their accents (Café → cafe) so common titles
 * give plain addresses; letters of other scripts are kept as they are (Мир → мир) rather than
 * dropped, and travel percent-encoded.
 */
export function slugify(title: string): string {
  return title
    .normalize('NFD')
    .replace(/(\p{Script=Latin})\p{M}+/gu, '$1')
    .normalize('NFC')
    .toLowerCase()
    .trim()
    .replace(/[^\p{L}\p{N}_\s-]/gu, '')
    .replace(/[\s_-]+/g, '-')
    .replace(/^-+|-+$/g, '');
}
