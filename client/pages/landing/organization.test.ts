import { expect, test } from 'vitest';
import { organizationJsonLd } from './organization';

test('the record names the site and its logo and survives a hostile address', () => {
  const text = organizationJsonLd('https://x.example/</script><script>alert(1)</script>');
  expect(text).not.toContain('<');
  const record = JSON.parse(text);
  expect(record['@type']).toBe('Organization');
  expect(record.url).toBe('https://x.example/</script><script>alert(1)</script>/');
  expect(organizationJsonLd('https://brennavox.example')).toContain(
    '"logo":"https://brennavox.example/images/brennavox-logo.png"',
  );
});
