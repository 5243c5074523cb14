import { expect, test } from 'vitest';
import { legalDocuments, textParts, withContacts } from './documents';
import { legalPdf } from './legalPdf';

const contacts = { support: 'help@example.com', copyright: 'rights@example.com' };

test('the same text always prints the same PDF bytes', () => {
  for (const document of legalDocuments) {
    const first = new Uint8Array(legalPdf(document, contacts));
    const again = new Uint8Array(legalPdf(document, contacts));
    expect(new TextDecoder().decode(first.slice(0, 5))).toBe('%PDF-');
    expect(Buffer.from(again).equals(Buffer.from(first))).toBe(true);
  }
});

test('contact references become the configured addresses, in place', () => {
  const text = 'Write to {support} or, for rights, {copyright}.';
  expect(textParts(text)).toEqual([
    { text: 'Write to ' },
    { contact: 'support' },
    { text: ' or, for rights, ' },
    { contact: 'copyright' },
    { text: '.' },
  ]);
  expect(withContacts(text, contacts)).toBe(
    'Write to help@example.com or, for rights, rights@example.com.',
  );
  // Every document names a way to reach the operator.
  for (const document of legalDocuments) {
    expect(JSON.stringify(document)).toMatch(/\{(support|copyright)\}/);
  }
});
