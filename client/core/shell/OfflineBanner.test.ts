import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

import { authRequest } from '$core/api/makeRequest';
import OfflineBanner from './OfflineBanner.svelte';

test('shown while the service cannot be reached, with a Retry; gone at the next answer', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  const onretry = vi.fn();
  render(OfflineBanner, { props: { onretry } });
  expect(screen.queryByRole('alert')).toBeNull();

  fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
  await expect(authRequest('t', '/tracks/search?q=a')).rejects.toThrow();
  const banner = await screen.findByRole('alert');
  expect(banner).toHaveTextContent("Can't reach Brennavox");
  await fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
  expect(onretry).toHaveBeenCalledOnce();

  fetchMock.mockResolvedValueOnce(new Response('{"status":"ok"}', { status: 200 }));
  await authRequest('t', '/health');
  await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  vi.unstubAllGlobals();
});
