import type { jsPDF as JsPdf } from 'jspdf';
import type { Statement } from './statementsApi';

/** Every element of the copy gets exactly this: black Arial text on white, in one plain column. */
export const FLATTEN_STYLE =
  'color:black; background-color:white; background:white; font-family:Arial,sans-serif; font-size:13px; line-height:1.8; position:static; float:none; transform:none; display:block; box-sizing:border-box; margin:2px 0; padding:2px 0; border:none; overflow:visible; opacity:1;';

export function statementFileName(statement: Pick<Statement, 'from_date' | 'to_date'>): string {
  return `statement-${statement.from_date}_to_${statement.to_date}.pdf`;
}

/**
 * A copy of the statement area for printing, whatever colours and layout the statement carries: no
 * style or script elements, and one inline style on the copy and on everything in it.
 */
export function flattenedCopy(area: HTMLElement): HTMLElement {
  const copy = area.cloneNode(true) as HTMLElement;
  copy.querySelectorAll('style, script').forEach((element) => element.remove());
  for (const element of [copy, ...copy.querySelectorAll('*')]) {
    element.setAttribute('style', FLATTEN_STYLE);
  }
  return copy;
}

export type PdfWriter = typeof JsPdf;

/**
 * The PDF writer is large and only this screen needs it: it is fetched when the screen opens, never
 * with the rest of the client.
 */
export async function loadPdfWriter(): Promise<PdfWriter> {
  const { jsPDF } = await import('jspdf');
  return jsPDF;
}

const PAGE = { margin: 40, width: 515 } as const;
const FONT_SIZE = 13;
const LINE_HEIGHT = FONT_SIZE * 1.8;
/** Each element's own margin and padding above and below (the flat style's 2px, one point each). */
const EDGE = 2;

/**
 * Writes the flattened copy as text of the PDF itself, laid out as the flat style lays it out: every
 * element a block, black Arial (the PDF's Helvetica, with Arial's metrics) of 13 points with a line
 * height of 1.8, in one column 515 points wide. Real text rather than a drawing of the page: copying
 * from the PDF gives the words with their spaces, and the page's graphics state stays balanced.
 */
export function statementDocument(Writer: PdfWriter, area: HTMLElement): JsPdf {
  const document = new Writer({ unit: 'pt', format: 'a4', orientation: 'portrait' });
  document.setFont('helvetica', 'normal');
  document.setFontSize(FONT_SIZE);
  document.setTextColor(0, 0, 0);
  const bottom = document.internal.pageSize.getHeight() - PAGE.margin;
  let y = PAGE.margin;
  // Margins of neighbouring blocks overlap, as in the page; padding keeps a parent's apart.
  let margin = 0;

  function writeText(text: string) {
    const words = text.replace(/\s+/g, ' ').trim();
    if (!words) return;
    y += margin;
    margin = 0;
    for (const line of document.splitTextToSize(words, PAGE.width) as string[]) {
      // Page breaks fall between lines of text.
      if (y + LINE_HEIGHT > bottom) {
        document.addPage();
        y = PAGE.margin;
      }
      document.text(line, PAGE.margin, y + LINE_HEIGHT / 2, { baseline: 'middle' });
      y += LINE_HEIGHT;
    }
  }

  function writeBlock(element: Element) {
    y += Math.max(margin, EDGE) + EDGE;
    margin = 0;
    let run = '';
    for (const child of element.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) run += child.textContent ?? '';
      else if (child.nodeType === Node.ELEMENT_NODE) {
        writeText(run);
        run = '';
        writeBlock(child as Element);
      }
    }
    writeText(run);
    y += margin + EDGE;
    margin = EDGE;
  }

  writeBlock(flattenedCopy(area));
  return document;
}

/** An A4 portrait document with 40-point margins; page breaks fall between lines of text. */
export async function saveStatementPdf(
  Writer: PdfWriter,
  area: HTMLElement,
  fileName: string,
): Promise<void> {
  statementDocument(Writer, area).save(fileName);
}
