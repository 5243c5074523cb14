import { afterEach, expect, test, vi } from 'vitest';
import { revealIfHidden } from './reveal';

afterEach(() => vi.restoreAllMocks());

test.each([
  ['below the window (a single-column layout)', 900, 1300, true],
  ['above the window (scrolled past)', -400, -100, true],
  ['starting in the upper half', 200, 900, false],
  ['starting in the lower half (a heading and little else shown)', 440, 1200, true],
])('an editor %s is scrolled to: %s', (_, top, bottom, scrolled) => {
  vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(800);
  const editor = document.createElement('div');
  editor.getBoundingClientRect = () => ({ top, bottom }) as DOMRect;
  const scrollIntoView = vi.fn();
  editor.scrollIntoView = scrollIntoView;
  revealIfHidden(editor);
  expect(scrollIntoView).toHaveBeenCalledTimes(scrolled ? 1 : 0);
});
