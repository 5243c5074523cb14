import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

const { userStore } = await import('$core/session/userStore');
const { default: WithdrawPart } = await import('./WithdrawPart.svelte');

const ADDRESS = '0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed';
let release: (response: Response) => void;
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
  fetchMock = vi.fn(() => new Promise<Response>((done) => (release = done)));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

const balances = { bvx: 1_234_560_000_000_000_000n, matic: 3n * 10n ** 17n };

async function type(label: string, value: string) {
  await fireEvent.input(screen.getByLabelText(label), { target: { value } });
}

test('steps stay exact: 0.2 and "+" send 210000000000000000 units of the named asset, once', async () => {
  render(WithdrawPart, { props: { balances, twoFactorActive: true } });
  await type('INSERT WITHDRAW ADDRESS', ADDRESS);
  await type('Amount', '0.2');
  await fireEvent.click(screen.getByRole('button', { name: 'Add 0.01' }));
  expect(screen.getByLabelText('Amount')).toHaveValue(0.21);
  await fireEvent.click(screen.getByRole('button', { name: 'WITHDRAW' }));
  expect(screen.getByRole('group', { name: 'Confirm withdrawal' })).toHaveTextContent(
    'You are about to withdraw 0.21 BVX.',
  );
  await type('Enter your OTP code', '12a 34-56');
  expect(screen.getByLabelText('Enter your OTP code')).toHaveValue('123456');
  const proceed = screen.getByRole('button', { name: 'I understand, proceed with withdraw' });
  await fireEvent.click(proceed);
  await fireEvent.click(proceed);
  expect(fetchMock).toHaveBeenCalledTimes(1);
  const [url, init] = fetchMock.mock.calls[0]!;
  expect(url).toBe('http://svc.test/v1/crypto/withdraw');
  expect(JSON.parse(init.body)).toEqual({
    otp_code: '123456',
    to_address: ADDRESS,
    amount: '210000000000000000',
    asset: 'bvx',
  });
  release(new Response(JSON.stringify({ success: true, message: 'pending' })));
  expect(await screen.findByText('You have a pending withdraw.')).toBeInTheDocument();
});

test('"max" fills the exact balance of the chosen asset; more than that is refused here', async () => {
  render(WithdrawPart, { props: { balances, twoFactorActive: true } });
  await type('INSERT WITHDRAW ADDRESS', ADDRESS);
  await fireEvent.click(screen.getByRole('button', { name: 'max' }));
  expect((screen.getByLabelText('Amount') as HTMLInputElement).value).toBe('1.23456');
  await fireEvent.change(screen.getByLabelText('Asset'), { target: { value: 'matic' } });
  expect((screen.getByLabelText('Amount') as HTMLInputElement).value).toBe('0');
  await fireEvent.click(screen.getByRole('button', { name: 'max' }));
  expect((screen.getByLabelText('Amount') as HTMLInputElement).value).toBe('0.3');
  await fireEvent.click(screen.getByRole('button', { name: 'Add 0.01' }));
  await fireEvent.click(screen.getByRole('button', { name: 'WITHDRAW' }));
  expect(screen.getByText('Cannot issue withdraw due to insufficient funds.')).toBeInTheDocument();
  expect(screen.queryByRole('group', { name: 'Confirm withdrawal' })).toBeNull();
});

test.each([
  ['XE7338O073KYGTWWZN0F2WZ0R8PX5ZPPZS', '1', 'Please insert a valid ETH address.'],
  [ADDRESS, '0', 'Withdraw amount cannot be 0.'],
])('%s with %s: %s', async (address, amount, message) => {
  render(WithdrawPart, { props: { balances, twoFactorActive: true } });
  await type('INSERT WITHDRAW ADDRESS', address);
  await type('Amount', amount);
  await fireEvent.click(screen.getByRole('button', { name: 'WITHDRAW' }));
  expect(screen.getByRole('alert')).toHaveTextContent(message);
});

test('without 2FA the form warns and "WITHDRAW" is disabled', () => {
  render(WithdrawPart, { props: { balances, twoFactorActive: false } });
  expect(screen.getByRole('button', { name: 'WITHDRAW' })).toBeDisabled();
  expect(screen.getByText(/enable 2FA in the 'Security' section/)).toBeInTheDocument();
});

test('a refusal keeps the confirmation open with the service message', async () => {
  render(WithdrawPart, { props: { balances, twoFactorActive: true } });
  await type('INSERT WITHDRAW ADDRESS', ADDRESS);
  await type('Amount', '1');
  await fireEvent.click(screen.getByRole('button', { name: 'WITHDRAW' }));
  await type('Enter your OTP code', '111111');
  await fireEvent.click(
    screen.getByRole('button', { name: 'I understand, proceed with withdraw' }),
  );
  release(
    new Response(JSON.stringify({ success: false, message: 'Invalid OTP code.' }), { status: 400 }),
  );
  expect(await screen.findByRole('alert')).toHaveTextContent('Invalid OTP code.');
  expect(screen.getByRole('group', { name: 'Confirm withdrawal' })).toBeInTheDocument();
});
