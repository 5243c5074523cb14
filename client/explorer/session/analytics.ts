type Pixel = { track?: (event: string, properties?: Record<string, string>) => void };

function pixel(): Pixel | undefined {
  return (window as unknown as { ttq?: Pixel }).ttq;
}

// Only where the shell loaded the pixel; analytics never break a vote.
function report(event: string, properties?: Record<string, string>): void {
  try {
    pixel()?.track?.(event, properties);
  } catch {
    // ignored
  }
}

export function reportSessionView(): void {
  report('ViewContent', { content_type: 'product', content_id: 'vote_feed' });
}

export function reportVote(): void {
  report('Vote');
  report('SubmitForm');
}
