import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const { userStore } = await import('$core/session/userStore');
const { default: CreditScreen } = await import('./CreditScreen.svelte');

const units = (whole: number) => (BigInt(whole) * 10n ** 18n).toString();
let maticOnChain = units(1);

beforeEach(() => {
  userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const path = url.replace('http://svc.test/v1', '');
      const body =
        path === '/profile/polygon-testnet-wallet'
          ? { address: '0xabc', balance: maticOnChain, tokenBalance: units(5) }
          : path === '/profile/check-deposit'
            ? { checked: true }
            : {};
      return new Response(JSON.stringify(body));
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

test('"Check Deposits" brings the MATIC figure up to date', async () => {
  render(CreditScreen);
  await fireEvent.click(screen.getByRole('button', { name: /Your Wallet/ }));
  await fireEvent.change(screen.getByLabelText('Asset'), { target: { value: 'matic' } });
  const figure = () => document.querySelector('[data-wallet-balance]');
  await vi.waitFor(() => expect(figure()).toHaveTextContent('1.000'));
  // A deposit of 2 MATIC lands on the chain, then the user asks for it to be looked for.
  maticOnChain = units(3);
  await fireEvent.click(screen.getByRole('button', { name: 'Check Deposits' }));
  await vi.waitFor(() => expect(figure()).toHaveTextContent('3.000'));
});
