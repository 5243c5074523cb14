import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { loginStore, userStore } from '$core/session/userStore';
import GoogleCallbackScreen from './GoogleCallbackScreen.svelte';
import LoginScreen from './LoginScreen.svelte';
import RecoveryScreen from './RecoveryScreen.svelte';
import RegisterScreen from './RegisterScreen.svelte';
import ResetPasswordScreen from './ResetPasswordScreen.svelte';
import VerifyScreen from './VerifyScreen.svelte';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));
const nav = vi.hoisted(() => ({ goto: vi.fn(), url: new URL('http://app.test/') }));
vi.mock('$app/navigation', () => ({ goto: nav.goto }));
vi.mock('$app/state', () => ({
  page: {
    get url() {
      return nav.url;
    },
  },
}));

let fetchMock: ReturnType<typeof vi.fn>;

function respond(status: number, body: unknown) {
  fetchMock.mockResolvedValueOnce(new Response(JSON.stringify(body), { status }));
}

function sentBody(call = 0) {
  return JSON.parse(fetchMock.mock.calls[call]![1].body);
}

beforeEach(() => {
  nav.goto.mockReset();
  nav.url = new URL('http://app.test/');
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  userStore.clearLocalAuth();
  loginStore.set('');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe('sign-in screen', () => {
  test('sends both values exactly as typed; a failure shows the line until a field is focused', async () => {
    render(LoginScreen);
    const email = screen.getByLabelText('Email');
    const password = screen.getByLabelText('Password');
    const button = screen.getByRole('button', { name: 'LOG IN' });
    await fireEvent.input(email, { target: { value: 'Me@X.io' } });
    expect(get(loginStore)).toBe('Me@X.io');
    expect(button).toBeDisabled();
    await fireEvent.input(password, { target: { value: ' secret ' } });
    respond(401, { detail: 'Invalid credentials' });
    await fireEvent.click(button);
    await vi.waitFor(() =>
      expect(screen.getByRole('alert')).toHaveTextContent(
        'Login failed. Please check your email and password and try again.',
      ),
    );
    expect(sentBody()).toEqual({ email: 'Me@X.io', password: ' secret ' });
    await fireEvent.focus(password);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('registration screen', () => {
  test('"Accept all" checks both and clears both; the buttons wait for both consents', async () => {
    render(RegisterScreen);
    const all = screen.getByLabelText('Accept all');
    const terms = screen.getAllByRole('checkbox')[1]!;
    const signUp = screen.getByRole('button', { name: 'SIGN UP' });
    await fireEvent.click(terms);
    expect(signUp).toBeDisabled();
    expect(all).not.toBeChecked();
    await fireEvent.click(all);
    expect(screen.getAllByRole('checkbox').every((box) => (box as HTMLInputElement).checked)).toBe(
      true,
    );
    expect(signUp).toBeEnabled();
    expect(screen.getByRole('button', { name: /Continue with Google/ })).toBeEnabled();
    await fireEvent.click(all);
    expect(screen.getAllByRole('checkbox').some((box) => (box as HTMLInputElement).checked)).toBe(
      false,
    );
  });

  test('without a picked date nothing is sent; with one the normalised form is sent, then signed in', async () => {
    nav.url = new URL('http://app.test/register?ref=FRIEND7');
    render(RegisterScreen);
    expect(screen.getByPlaceholderText('Referral Code (optional)')).toHaveValue('FRIEND7');
    const fill = async (label: string, value: string) => {
      const field = screen.getByPlaceholderText(label);
      await fireEvent.input(field, { target: { value } });
      await fireEvent.blur(field);
    };
    await fill('Enter your Email', ' New@Example.com ');
    await fill('Enter your username', 'new_listener');
    await fill('Enter a Password', 'Abcdefghij1!');
    await fill('Re-enter the Password', 'Abcdefghij1!');
    await fill('Enter your Name', 'ada');
    await fill('Enter your Last Name', 'byron');
    await fireEvent.click(screen.getByLabelText('Accept all'));
    await fireEvent.click(screen.getByRole('button', { name: 'SIGN UP' }));
    expect(screen.getByText('Please select a birth date.')).toBeInTheDocument();
    expect(fetchMock).not.toHaveBeenCalled();

    await fireEvent.change(screen.getByLabelText('Year'), { target: { value: '2001' } });
    await vi.waitFor(() => expect(screen.queryByText('Please select a birth date.')).toBeNull());
    respond(201, { message: 'created' });
    respond(200, { signin_data: { access_token: ['t'] }, user: { user_id: 9 } });
    await fireEvent.click(screen.getByRole('button', { name: 'SIGN UP' }));
    await vi.waitFor(() =>
      expect(
        screen.getByText(
          'Your account has been created. You will soon receive a verification email.',
        ),
      ).toBeInTheDocument(),
    );
    expect(sentBody(0)).toMatchObject({
      email: 'new@example.com',
      username: 'new_listener',
      first_name: 'ADA',
      last_name: 'BYRON',
      gender: 'PRIVATE',
      referral_code: 'FRIEND7',
    });
    expect(sentBody(0).day_of_birth).toMatch(/^2001-\d\d-\d\d$/);
    expect(sentBody(1)).toEqual({ email: 'new@example.com', password: 'Abcdefghij1!' });
    expect(get(userStore).jwt).toBe('t');
  });

  test.each([
    [
      { detail: [{ msg: 'Invalid email format.', loc: ['body', 'email'] }] },
      'Invalid email format.',
    ],
    [{ detail: 'This username is already taken.' }, 'This username is already taken.'],
  ])('a refusal shows the service message %#', async (body, message) => {
    render(RegisterScreen);
    for (const [label, value] of [
      ['Enter your Email', 'a@b.io'],
      ['Enter your username', 'someone'],
      ['Enter a Password', 'Abcdefghij1!'],
      ['Re-enter the Password', 'Abcdefghij1!'],
      ['Enter your Name', 'a'],
      ['Enter your Last Name', 'b'],
    ]) {
      await fireEvent.input(screen.getByPlaceholderText(label!), { target: { value } });
    }
    await fireEvent.change(screen.getByLabelText('Year'), { target: { value: '1990' } });
    await fireEvent.click(screen.getByLabelText('Accept all'));
    respond(400, body);
    await fireEvent.click(screen.getByRole('button', { name: 'SIGN UP' }));
    await vi.waitFor(() => expect(screen.getByText(message)).toBeInTheDocument());
    expect(screen.getByRole('button', { name: 'SIGN UP' })).toBeInTheDocument();
  });
});

describe('recovery screen', () => {
  test.each([
    ['not-an-email', null, 'Please insert a valid email address.'],
    ['a@b.io', { status: 404, body: { detail: 'x' } }, 'There is no user account with this email.'],
    ['a@b.io', { status: 500, body: { detail: 'x' } }, null],
    ['a@b.io', { status: 200, body: {} }, 'Successfully sent password reset email!'],
  ])('%s answered %j shows %s', async (email, answer, shown) => {
    loginStore.set('typed@on.login');
    render(RecoveryScreen);
    const field = screen.getByPlaceholderText('Insert email here');
    expect(field).toHaveValue('typed@on.login');
    await fireEvent.input(field, { target: { value: email } });
    if (answer) respond(answer.status, answer.body);
    await fireEvent.click(screen.getByRole('button', { name: 'Send email' }));
    if (answer) await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
    await Promise.resolve();
    if (shown) await vi.waitFor(() => expect(screen.getByText(shown)).toBeInTheDocument());
    else expect(screen.queryByRole('alert')).toBeNull();
    if (!answer) expect(fetchMock).not.toHaveBeenCalled();
    else expect(sentBody()).toEqual({ email });
  });
});

test('reset screen: a refusal shows the detail and a lasting failure line', async () => {
  nav.url = new URL('http://app.test/reset-password?token=abc');
  render(ResetPasswordScreen);
  const first = screen.getByLabelText('Enter a new password');
  const second = screen.getByLabelText('Confirm your new password');
  await fireEvent.input(first, { target: { value: 'Abcdefghij1!' } });
  await fireEvent.click(screen.getByRole('button', { name: 'Confirm New Password' }));
  expect(screen.getByText(/Check that passwords match/)).toBeInTheDocument();
  expect(fetchMock).not.toHaveBeenCalled();
  await fireEvent.input(second, { target: { value: 'Abcdefghij1!' } });
  respond(400, { detail: 'Invalid or expired reset link.' });
  await fireEvent.click(screen.getByRole('button', { name: 'Confirm New Password' }));
  await vi.waitFor(() =>
    expect(screen.getByText('Invalid or expired reset link.')).toBeInTheDocument(),
  );
  expect(sentBody()).toEqual({ token: 'abc', new_password: 'Abcdefghij1!' });
  await fireEvent.focus(first);
  expect(screen.queryByText('Invalid or expired reset link.')).toBeNull();
  expect(screen.getByText('Failed to update password.')).toBeInTheDocument();
});

test('reset screen: an accepted password says so; the verification landing confirms', async () => {
  nav.url = new URL('http://app.test/reset-password?token=abc');
  const { unmount } = render(ResetPasswordScreen);
  for (const label of ['Enter a new password', 'Confirm your new password']) {
    await fireEvent.input(screen.getByLabelText(label), { target: { value: 'Abcdefghij1!' } });
  }
  respond(200, {});
  await fireEvent.click(screen.getByRole('button', { name: 'Confirm New Password' }));
  await vi.waitFor(() =>
    expect(screen.getByText('Successfully reset password!')).toBeInTheDocument(),
  );
  unmount();
  render(VerifyScreen);
  expect(screen.getByRole('heading', { name: 'Email verified successfully.' })).toBeInTheDocument();
});

describe('Google return screen', () => {
  test.each([
    ['no session', 401, '', '/login'],
    ['an existing account', 200, '?new=false', '/enjoyer'],
    ['a new account', 200, '?new=true', null],
  ])('%s', async (_name, status, query, target) => {
    nav.url = new URL(`http://app.test/auth/google/callback${query}`);
    if (status === 200) {
      respond(200, { access_token: ['t'] });
      respond(200, { user: { user_id: 3 } });
    } else {
      respond(status, { detail: 'no' });
    }
    render(GoogleCallbackScreen);
    expect(screen.getByText('Signing you in...')).toBeInTheDocument();
    if (target) {
      await vi.waitFor(() => expect(nav.goto).toHaveBeenCalledWith(target, { replaceState: true }));
    } else {
      await vi.waitFor(() => expect(screen.getByText('GOT A REFERRAL CODE?')).toBeInTheDocument());
      expect(nav.goto).not.toHaveBeenCalled();
    }
  });
});
