import { expect, test } from 'vitest';
import { FLATTEN_STYLE, flattenedCopy, statementFileName } from './statementPdf';

test('the file is named after the range of the shown statement', () => {
  expect(statementFileName({ from_date: '2026-01-01', to_date: '2026-02-01' })).toBe(
    'statement-2026-01-01_to_2026-02-01.pdf',
  );
});

test('the copy loses style and script elements and every element gets the one flat style', () => {
  const area = document.createElement('div');
  area.innerHTML =
    '<style>p{color:red}</style><h2 style="color:yellow;background:navy">Title</h2>' +
    '<table class="x"><tr><td style="float:left">1</td></tr></table><script>1</script>';
  const copy = flattenedCopy(area);
  expect(copy.querySelector('style, script')).toBeNull();
  const elements = [copy, ...copy.querySelectorAll('*')];
  expect(elements.length).toBeGreaterThan(4);
  for (const element of elements) expect(element.getAttribute('style')).toBe(FLATTEN_STYLE);
  expect(area.querySelector('style')).not.toBeNull();
  expect(area.querySelector('h2')?.getAttribute('style')).toContain('yellow');
});
