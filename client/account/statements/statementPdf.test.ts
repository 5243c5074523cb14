import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { jsPDF } from 'jspdf';
import { describe, expect, test } from 'vitest';
import { FLATTEN_STYLE, flattenedCopy, statementDocument, statementFileName } from './statementPdf';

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

describe('the PDF', () => {
  // A statement as the service writes it, long enough for several pages.
  const rows = Array.from(
    { length: 60 },
    (_, i) =>
      `<tr><td>2026-01-${String((i % 28) + 1).padStart(2, '0')}</td><td>Listening</td><td>Track ${i}</td><td>3</td><td>-0.012</td></tr>`,
  ).join('');
  const html =
    '<div class="bvx-statement"><h2>Brennavox account statement</h2>' +
    '<p>Account: listener (listener@brennavox.local)</p>' +
    '<p>Period: 2026-01-01 00:00 UTC up to 2026-02-01 00:00 UTC</p>' +
    `<h3>BVX activity</h3><table><thead><tr><th>Date</th><th>Amount (BVX)</th></tr></thead><tbody>${rows}</tbody></table>` +
    '<p>Total credited: 0 BVX. Total debited: 0.72 BVX.</p></div>';

  function poppler(tool: string, args: string[]) {
    const run = spawnSync(tool, args, { encoding: 'utf8' });
    expect(run.status).toBe(0);
    return run;
  }

  test('holds copyable text with its spaces, and poppler reads every page without a complaint', () => {
    const area = document.createElement('div');
    area.innerHTML = html;
    const folder = mkdtempSync(join(tmpdir(), 'statement-'));
    const file = join(folder, 'statement.pdf');
    writeFileSync(file, Buffer.from(statementDocument(jsPDF, area).output('arraybuffer')));

    const text = poppler('pdftotext', ['-layout', file, '-']);
    expect(text.stderr).toBe('');
    expect(text.stdout).toContain('Brennavox account statement');
    expect(text.stdout).toContain('Account: listener (listener@brennavox.local)');
    expect(text.stdout).toContain('Period: 2026-01-01 00:00 UTC up to 2026-02-01 00:00 UTC');
    expect(text.stdout).toContain('Total debited: 0.72 BVX.');
    const pages = text.stdout.split('\f').filter((page) => page.trim());
    expect(pages.length).toBeGreaterThan(2);

    const pictures = poppler('pdftoppm', ['-r', '20', '-png', file, join(folder, 'page')]);
    expect(pictures.stderr).toBe('');
  });
});
