import { afterEach, expect, test, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { fireEvent, render, screen } from '@testing-library/svelte';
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

test("a card's play button the pointer rests on asks ahead; one swept over or clicked at once does not", async () => {
  vi.useFakeTimers();
  const onwarm = vi.fn();
  const onplay = vi.fn();
  render(CollectionStrip, {
    props: { heading, label: 'Late night', collections, onshowall: vi.fn(), onplay, onwarm },
  });
  const button = (n: number) => screen.getByRole('button', { name: `Play Mix ${n}` });
  await fireEvent.mouseEnter(button(1));
  vi.advanceTimersByTime(100);
  await fireEvent.mouseLeave(button(1));
  await fireEvent.mouseEnter(button(2));
  await fireEvent.click(button(2));
  vi.advanceTimersByTime(500);
  expect(onwarm).not.toHaveBeenCalled();
  await fireEvent.mouseEnter(button(3));
  vi.advanceTimersByTime(200);
  expect(onwarm.mock.calls).toEqual([[collections[2]]]);
  expect(onplay.mock.calls).toEqual([[collections[1]]]);
  vi.useRealTimers();
});
