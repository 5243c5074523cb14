import { expect, test } from 'vitest';
import { render } from '@testing-library/svelte';
import ArtistLinks from './ArtistLinks.svelte';

test('artists read "A, B", each a link to the artist', () => {
  const { container } = render(ArtistLinks, {
    props: {
      artists: [
        { id: 'a1', name: 'Ana', pic_url: null },
        { id: 'a2', name: 'Bo', pic_url: null },
      ],
    },
  });
  expect(container.textContent).toBe('Ana, Bo');
  expect([...container.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
    '/enjoyer/artists/a1',
    '/enjoyer/artists/a2',
  ]);
});
