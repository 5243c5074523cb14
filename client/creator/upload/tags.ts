const TAG = /^[A-Za-z0-9&]{1,49}$/;

export const isValidTag = (tag: string): boolean => TAG.test(tag);

export const invalidTagMessage = (tag: string): string =>
  `Tag '${tag}' is invalid. Only alphanumeric characters, 1–49 chars allowed.`;

/** The valid tags in lower case, and the refused ones. */
export function splitTags(tags: string[]): { valid: string[]; refused: string[] } {
  const valid: string[] = [];
  const refused: string[] = [];
  for (const tag of tags) (isValidTag(tag) ? valid : refused).push(tag);
  return { valid: valid.map((t) => t.toLowerCase()), refused };
}

/** A typed "YYYY-MM-DD" that names a day of the calendar (checked as a local date). */
export function isRealDate(text: string): boolean {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(year, month - 1, day);
  return (
    year >= 1000 &&
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day
  );
}

/** Digits only, hyphens placed as in "0000-00-00". */
export function maskDate(text: string): string {
  const digits = text.replace(/\D/g, '').slice(0, 8);
  return [digits.slice(0, 4), digits.slice(4, 6), digits.slice(6, 8)].filter(Boolean).join('-');
}
