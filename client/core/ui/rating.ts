/** A track's rating as people read it: a whole number ("—" when missing), never raw decimals. */
export const ratingText = (elo: number | null | undefined): string =>
  typeof elo === 'number' && Number.isFinite(elo) ? String(Math.round(elo)) : '—';
