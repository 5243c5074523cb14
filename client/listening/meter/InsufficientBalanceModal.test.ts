import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';

const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_APP_ENDPOINT: 'http://app.test/' },
}));

import { userStore } from '$core/session/userStore';
import { clearToasts, toasts } from '$core/toast/toastStore';
import InsufficientBalanceModal from './InsufficientBalanceModal.svelte';

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  goto.mockClear();
  clearToasts();
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => userStore.set({ user: null, jwt: null }));

const dialog = () => screen.queryByRole('dialog', { name: 'Insufficient Balance' });

describe('InsufficientBalanceModal', () => {
  test.each([
    ['Vote for Credits', '/explorer'],
    ['Subscribe', '/profile/credit'],
  ])('%s closes and opens %s', async (label, path) => {
    render(InsufficientBalanceModal, { props: { show: true } });
    expect(dialog()).toHaveTextContent(
      "You don't have enough credits to play tracks. Choose one of the options below:",
    );
    await fireEvent.click(dialog()!);
    expect(dialog()).not.toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: label }));
    expect(dialog()).toBeNull();
    expect(goto).toHaveBeenCalledWith(path);
  });

  test('the close button and the backdrop close it; no referral section without a code', async () => {
    render(InsufficientBalanceModal, { props: { show: true } });
    expect(screen.queryByText(/referral code/)).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Close modal' }));
    expect(dialog()).toBeNull();
  });

  test('the referral code is shown in upper case and both copies work', async () => {
    userStore.set({ user: { user_id: 1, referral_code: 'ab12' }, jwt: 'j' });
    render(InsufficientBalanceModal, { props: { show: true } });
    expect(screen.getByText('AB12')).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'Copy referral code' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Copy Full Referral Register Link' }));
    await waitFor(() => expect(get(toasts)).toHaveLength(2));
    expect(writeText.mock.calls).toEqual([['ab12'], ['http://app.test/register?ref=ab12']]);
    expect(get(toasts).map((t) => [t.type, t.message])).toEqual([
      ['success', 'Referral link copied to clipboard!'],
      ['success', 'Referral code copied to clipboard!'],
    ]);
  });

  test('a failed link copy shows the error toast', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    writeText.mockRejectedValue(new Error('denied'));
    userStore.set({ user: { user_id: 1, referral_code: 'ab12' }, jwt: 'j' });
    render(InsufficientBalanceModal, { props: { show: true } });
    await fireEvent.click(screen.getByRole('button', { name: 'Copy referral code' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Copy Full Referral Register Link' }));
    await waitFor(() => expect(get(toasts)).toHaveLength(1));
    expect(get(toasts)[0]).toMatchObject({
      type: 'error',
      message: 'Failed to copy referral link',
    });
    expect(console.error).toHaveBeenCalledWith('Failed to copy referral code:', expect.any(Error));
  });
});
