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
 * The PDF writer and its HTML renderer are large and only this screen needs them: they are fetched
 * when the screen opens, never with the rest of the client.
 */
export async function loadPdfWriter(): Promise<PdfWriter> {
  // The writer imports the renderer itself when it first draws; fetching both now makes the first
  // download as quick as the later ones.
  const [{ jsPDF }] = await Promise.all([import('jspdf'), import('html2canvas')]);
  return jsPDF;
}

/** An A4 portrait document with 40-point margins; page breaks fall between lines of text. */
export async function saveStatementPdf(
  Writer: PdfWriter,
  area: HTMLElement,
  fileName: string,
): Promise<void> {
  const document = new Writer({ unit: 'pt', format: 'a4', orientation: 'portrait' });
  await document.html(flattenedCopy(area), {
    margin: [40, 40, 40, 40],
    width: 515,
    windowWidth: 515,
    autoPaging: 'text',
  });
  document.save(fileName);
}
