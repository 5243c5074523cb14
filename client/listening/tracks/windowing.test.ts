import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { trackList } from '../stores/enjoyerStore';
import TrackList from './TrackList.svelte';
import { listTrack } from './listTrack';
import { ROW_PX, visibleRange } from './windowing';

test.each([
  ['list at the top of a 560 px view', 0, 560, 2000, { first: 0, last: 18 }],
  ['scrolled 100 rows down', -100 * 56, 560, 2000, { first: 92, last: 118 }],
  ['list starting below the view: only the spare rows', 700, 560, 2000, { first: 0, last: 6 }],
  ['near the end', -1995 * 56, 560, 2000, { first: 1987, last: 2000 }],
  ['short list', 0, 560, 5, { first: 0, last: 5 }],
])('%s', (_name, top, height, count, range) => {
  expect(visibleRange(top, height, count, 56, 8)).toEqual(range);
});

describe('a long track list', () => {
  const tracks = Array.from({ length: 2000 }, (_, i) =>
    listTrack(`t${i}`, `Song ${i}`, [i % 2 ? 'odd' : 'even']),
  );
  let top = 0;

  beforeEach(() => {
    top = 0;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(
      () => ({ top, left: 0, right: 0, bottom: 0, width: 0, height: 0 }) as DOMRect,
    );
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));
    trackList.set(tracks);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    trackList.set([]);
  });

  const titles = () => screen.queryAllByText(/^Song \d+$/).map((e) => e.textContent!.trim());

  test('renders only the rows on screen, follows scrolling, keeps positions when filtered', async () => {
    render(TrackList);
    const first = titles();
    expect(first[0]).toBe('Song 0');
    expect(first.length).toBeLessThan(40);

    top = -1000 * ROW_PX;
    window.dispatchEvent(new Event('scroll'));
    await new Promise((r) => setTimeout(r, 5));
    expect(titles()).toContain('Song 1000');
    expect(titles()).not.toContain('Song 0');

    top = 0;
    trackList.update((list) => list.map((t, i) => ({ ...t, is_displayed: i % 2 === 1 })));
    await new Promise((r) => setTimeout(r, 5));
    expect(titles().slice(0, 3)).toEqual(['Song 1', 'Song 3', 'Song 5']);
    expect(screen.getByText('4')).toBeInTheDocument();
  });
});
