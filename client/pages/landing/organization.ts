/**
 * The organization record for link previews and search engines, as JSON-LD text ready to go inside a
 * script element: every "<" is written as \u003c so no text in it can close the element.
 */
export function organizationJsonLd(siteAddress: string): string {
  const site = siteAddress.endsWith('/') ? siteAddress : `${siteAddress}/`;
  const record = {
    '@context': 'https://schema.org',
    '@type': 'Organization',
    name: 'Brennavox',
    url: site,
    logo: `${site}images/brennavox-logo.png`,
    description:
      'Brennavox is a music service where tracks are ranked by people comparing them, not by algorithms.',
  };
  return JSON.stringify(record).replace(/</g, '\\u003c');
}
