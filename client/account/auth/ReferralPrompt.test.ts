import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import ReferralPrompt from './ReferralPrompt.svelte';
import { userStore } from '$core/session/userStore';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

let fetchMock: ReturnType<typeof vi.fn>;
let onDone: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  onDone = vi.fn();
  userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
  render(ReferralPrompt, { props: { onDone } });
});
afterEach(() => vi.unstubAllGlobals());

const field = () => screen.getByPlaceholderText('Referral code...');

test.each(['SKIP', 'APPLY'])('%s with only spaces finishes without a call', async (button) => {
  await fireEvent.input(field(), { target: { value: '   ' } });
  await fireEvent.click(screen.getByRole('button', { name: button }));
  expect(onDone).toHaveBeenCalledTimes(1);
  expect(fetchMock).not.toHaveBeenCalled();
});

test('a refused code shows the message and re-enables the button; a good one finishes', async () => {
  fetchMock.mockResolvedValueOnce(new Response('{"detail":"bad"}', { status: 400 }));
  await fireEvent.input(field(), { target: { value: ' FRIEND1 ' } });
  await fireEvent.keyDown(field(), { key: 'Enter' });
  await vi.waitFor(() =>
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Invalid referral code. Please check and try again.',
    ),
  );
  expect(screen.getByRole('button', { name: 'APPLY' })).toBeEnabled();
  const [url, init] = fetchMock.mock.calls[0]!;
  expect(url).toBe('http://svc.test/v1/auth/apply-referral');
  expect(JSON.parse(init.body)).toEqual({ referral_code: 'FRIEND1' });
  expect(init.headers.Authorization).toBe('Bearer tok');
  expect(onDone).not.toHaveBeenCalled();

  fetchMock.mockResolvedValueOnce(new Response('{}', { status: 200 }));
  await fireEvent.click(screen.getByRole('button', { name: 'APPLY' }));
  await vi.waitFor(() => expect(onDone).toHaveBeenCalled());
});
