import { afterEach, describe, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc/v1' } }));

const { blogAdmin, fetchNewsPage, fetchPost } = await import('./blogApi');

function answer(status: number, body: unknown) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status }));
}

describe('blog calls', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('slugs are percent-encoded in every address', async () => {
    const fetchMock = answer(200, {});
    vi.stubGlobal('fetch', fetchMock);
    await fetchPost('café/../x?y#z');
    await blogAdmin.one('pw', 'мир');
    await blogAdmin.update('pw', 'a b', { title: 't', slug: 's', html_body: '', published: true });
    await blogAdmin.remove('pw', '50%');
    const urls = fetchMock.mock.calls.map((call) => (call as unknown as [string])[0]);
    expect(urls).toEqual([
      'http://svc/v1/blog/caf%C3%A9%2F..%2Fx%3Fy%23z',
      'http://svc/v1/blog/%D0%BC%D0%B8%D1%80',
      'http://svc/v1/blog/a%20b',
      'http://svc/v1/blog/50%25',
    ]);
  });

  test('administration calls carry the password header the service allows', async () => {
    const fetchMock = answer(401, { detail: 'Wrong password' });
    vi.stubGlobal('fetch', fetchMock);
    const result = await blogAdmin.all('typed secret');
    expect(result.error).toEqual({ status: 401, body: { detail: 'Wrong password' } });
    const init = (fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.headers).toMatchObject({ 'X-Blog-Admin-Password': 'typed secret' });
  });

  test('the list page is read in the screen’s own names', async () => {
    vi.stubGlobal('fetch', answer(200, { posts: [], page: 2, total_pages: 3, total: 13 }));
    expect(await fetchNewsPage(2)).toEqual({ data: { posts: [], page: 2, totalPages: 3 } });
  });
});
