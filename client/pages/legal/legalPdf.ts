import { jsPDF } from 'jspdf';
import {
  LEGAL_EFFECTIVE,
  LEGAL_VERSION,
  withContacts,
  type LegalContacts,
  type LegalDocument,
} from './documents';

/**
 * Prints a legal document as an A4 PDF, from the same text the page shows. Run by the client build in
 * Node; the fixed date and file id make the same text give the same bytes.
 */

// The PDF's built-in fonts cover Latin-1 only: typographic marks become their plain forms.
function plain(text: string): string {
  return text
    .replace(/[‘’]/g, "'")
    .replace(/[“”]/g, '"')
    .replace(/[–—]/g, '-')
    .replace(/…/g, '...');
}

const MARGIN = 20;
const WIDTH = 210 - 2 * MARGIN;
const BOTTOM = 297 - 22;

export function legalPdf(document: LegalDocument, contacts: LegalContacts): ArrayBuffer {
  const doc = new jsPDF({ unit: 'mm', format: 'a4', compress: true });
  doc.setCreationDate(new Date(Date.UTC(2026, 8, 10)));
  // The file id must be 32 hexadecimal digits (anything else gets a random one): the slug's, spelt out.
  const fileId = Array.from(document.slug, (c) => c.charCodeAt(0).toString(16).padStart(2, '0'))
    .join('')
    .padEnd(32, '0')
    .slice(0, 32);
  doc.setFileId(fileId);
  doc.setProperties({
    title: `Brennavox ${document.title}`,
    subject: LEGAL_VERSION,
    creator: 'Brennavox',
  });
  let y = MARGIN + 4;

  const room = (height: number) => {
    if (y + height > BOTTOM) {
      doc.addPage();
      y = MARGIN + 4;
    }
  };
  const lines = (text: string, size: number, style: 'normal' | 'bold', indent = 0, gap = 1.8) => {
    doc.setFont('helvetica', style);
    doc.setFontSize(size);
    const height = size * 0.42;
    for (const line of doc.splitTextToSize(
      plain(withContacts(text, contacts)),
      WIDTH - indent,
    ) as string[]) {
      room(height);
      doc.text(line, MARGIN + indent, y);
      y += height;
    }
    y += gap;
  };

  doc.setTextColor(255, 99, 45);
  lines('BRENNAVOX', 10, 'bold', 0, 4);
  doc.setTextColor(20, 20, 20);
  lines(document.title, 20, 'bold', 0, 1);
  doc.setTextColor(110, 110, 110);
  lines(`${LEGAL_VERSION} · ${LEGAL_EFFECTIVE}`.replace('·', '-'), 9, 'normal', 0, 5);
  doc.setTextColor(20, 20, 20);
  for (const paragraph of document.intro) lines(paragraph, 10.5, 'normal', 0, 3);

  for (const section of document.sections) {
    room(16);
    y += 2;
    lines(section.heading, 13, 'bold', 0, 2);
    for (const block of section.blocks) {
      if ('p' in block) {
        lines(block.p, 10.5, 'normal', 0, 3);
      } else if ('list' in block) {
        for (const item of block.list) {
          room(6);
          doc.setFont('helvetica', 'normal');
          doc.text('-', MARGIN + 2, y);
          lines(item, 10.5, 'normal', 7, 1.5);
        }
        y += 1.5;
      } else {
        room(12);
        lines(block.field, 9.5, 'bold', 0, 5);
        doc.setDrawColor(160, 160, 160);
        doc.line(MARGIN, y, MARGIN + WIDTH, y);
        y += 5;
      }
    }
  }

  const pages = doc.getNumberOfPages();
  for (let page = 1; page <= pages; page++) {
    doc.setPage(page);
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(8.5);
    doc.setTextColor(130, 130, 130);
    doc.text(`Brennavox - ${plain(document.title)} - ${LEGAL_VERSION}`, MARGIN, 297 - 12);
    doc.text(`${page} / ${pages}`, MARGIN + WIDTH, 297 - 12, { align: 'right' });
  }
  return doc.output('arraybuffer');
}
