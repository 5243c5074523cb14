import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { trackList } from '../stores/enjoyerStore';
import TrackList from './TrackList.svelte';
import { listTrack } from './listTrack';
import { ROW_PX, visibleRange } from './windowing';
import { scrollParent } from './scrollParent';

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

describe('inside the shell', () => {
  // The shell's scroller holds the window's height; inside it the listening frame allows scrolling
  // too but grows with its content, so only the outer box ever moves.
  const shell = () => {
    const outer = document.createElement('div');
    const inner = document.createElement('main');
    outer.style.overflowY = 'auto';
    inner.style.overflowY = 'auto';
    outer.append(inner);
    document.body.append(outer);
    const box = (node: HTMLElement, client: number, content: () => number) => {
      Object.defineProperty(node, 'clientHeight', { configurable: true, get: () => client });
      Object.defineProperty(node, 'scrollHeight', { configurable: true, get: content });
    };
    let innerHeight = 0;
    box(outer, 600, () => innerHeight);
    box(inner, 0, () => 0);
    const grow = (height: number) => {
      innerHeight = height;
      box(inner, height, () => height);
    };
    return { outer, inner, grow };
  };
  afterEach(() => {
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    trackList.set([]);
  });

  test('the scroller is the box that overflows, or the outermost one while nothing does', () => {
    const { outer, inner, grow } = shell();
    const child = document.createElement('div');
    inner.append(child);
    expect(scrollParent(child)).toBe(outer);
    grow(5000);
    expect(scrollParent(child)).toBe(outer);
    const lone = document.createElement('div');
    document.body.append(lone);
    expect(scrollParent(lone)).toBe(document.scrollingElement ?? document.documentElement);
  });

  test('a 2,000-row list windows against the outer scroller and follows its scrolling', async () => {
    const { outer, inner, grow } = shell();
    grow(2000 * ROW_PX);
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: Element,
    ) {
      const top = this === outer ? 0 : this.classList.contains('window') ? 40 - outer.scrollTop : 0;
      return { top, left: 0, right: 0, bottom: 0, width: 0, height: 0 } as DOMRect;
    });
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));
    trackList.set(Array.from({ length: 2000 }, (_, i) => listTrack(`t${i}`, `Song ${i}`, ['tag'])));
    render(TrackList, { target: inner });
    const titles = () => screen.queryAllByText(/^Song \d+$/).map((e) => e.textContent!.trim());
    expect(titles()[0]).toBe('Song 0');
    expect(titles().length).toBeLessThan(30);

    outer.scrollTop = 1500 * ROW_PX;
    outer.dispatchEvent(new Event('scroll'));
    await new Promise((r) => setTimeout(r, 5));
    expect(titles()).toContain('Song 1500');
    expect(titles()).not.toContain('Song 0');
    expect(titles().length).toBeLessThan(30);
  });
});
