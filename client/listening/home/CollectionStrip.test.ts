import { afterEach, expect, test, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { render, screen } from '@testing-library/svelte';
import CollectionStrip from './CollectionStrip.svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const heading = createRawSnippet(() => ({ render: () => '<span>| LATE NIGHT</span>' }));
const collections = [1, 2, 3].map((n) => ({ id: `c${n}`, name: `Mix ${n}` }));

/** Lays the strip out as a browser would: `shown` pixels wide, holding `content` pixels of cards. */
function layOut(shown: number, content: number) {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(shown);
  vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockReturnValue(content);
}

afterEach(() => vi.restoreAllMocks());

test.each([
  ['three cards that fit: no SHOW ALL, no arrows', 900, 700, 0],
  ['cards past the edge: SHOW ALL and both arrows', 600, 1400, 3],
  ['not laid out (no width yet): the controls stay', 0, 0, 3],
])('%s', (_, shown, content, controls) => {
  layOut(shown, content);
  render(CollectionStrip, {
    props: { heading, label: 'Late night', collections, onshowall: vi.fn(), onplay: vi.fn() },
  });
  const found = ['SHOW ALL', 'Scroll left', 'Scroll right'].filter((name) =>
    screen.queryByRole('button', { name }),
  );
  expect(found).toHaveLength(controls);
});
