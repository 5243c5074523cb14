export interface Pager {
  prev: number | null;
  next: number | null;
  pages: number[];
}

/** The page number of a list address: a whole number from 1, anything else reads as page 1. */
export function pageFromQuery(value: string | null): number {
  if (!value || !/^\d{1,6}$/.test(value)) return 1;
  return Math.max(1, Number(value));
}

/** The pager of a list page, or null when there is a single page (or none). */
export function pagerFor(page: number, totalPages: number): Pager | null {
  if (!(totalPages > 1)) return null;
  return {
    prev: page > 1 ? Math.min(page - 1, totalPages) : null,
    next: page < totalPages ? page + 1 : null,
    pages: Array.from({ length: totalPages }, (_, i) => i + 1),
  };
}

export function pageAddress(page: number): string {
  return `/news?page=${page}`;
}
