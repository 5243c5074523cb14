import { describe, expect, test } from 'vitest';
import {
  emptyForm,
  liveErrors,
  MESSAGES,
  noErrors,
  normalize,
  submitErrors,
  untouched,
  type RegisterForm,
  type Touched,
} from './registerForm';

const TODAY = new Date(2026, 5, 15);
const allTouched: Touched = {
  username: true,
  email: true,
  password: true,
  re_password: true,
  day_of_birth: true,
};

function valid(overrides: Partial<RegisterForm> = {}): RegisterForm {
  return {
    ...emptyForm(),
    username: 'listener_1',
    email: 'me@example.com',
    password: 'Abcdefghij1!',
    re_password: 'Abcdefghij1!',
    first_name: 'ada',
    last_name: 'lovelace',
    day_of_birth: new Date(2000, 0, 2),
    ...overrides,
  };
}

describe('submit', () => {
  test('a valid, touched form is sent', () => {
    expect(submitErrors(valid(), allTouched, noErrors(), TODAY)).toEqual({
      errors: noErrors(),
      send: true,
    });
  });

  test.each([
    [
      'no date picked',
      valid(),
      { ...allTouched, day_of_birth: false },
      'day_of_birth',
      MESSAGES.noBirth,
    ],
    [
      'a date less than 13 years ago',
      valid({ day_of_birth: new Date(2013, 5, 16) }),
      allTouched,
      'day_of_birth',
      MESSAGES.tooYoung,
    ],
    [
      'an 11-character matching pair',
      valid({ password: 'Abcdefgh1!x', re_password: 'Abcdefgh1!x' }),
      allTouched,
      're_password',
      MESSAGES.mismatch,
    ],
    ['a blank last name', valid({ last_name: '   ' }), allTouched, 'last_name', MESSAGES.empty],
    ['a bad e-mail', valid({ email: 'me@example' }), allTouched, 'email', MESSAGES.email],
    [
      'an empty e-mail (the later check replaces the first message)',
      valid({ email: '' }),
      allTouched,
      'email',
      MESSAGES.email,
    ],
  ])('%s is refused', (_name, form, touched, field, message) => {
    const { errors, send } = submitErrors(form, touched, noErrors(), TODAY);
    expect(send).toBe(false);
    expect(errors[field as keyof typeof errors]).toBe(message);
  });

  test('an address typed with surrounding spaces and capitals passes both checks', () => {
    const form = valid({ email: '  Me@Example.COM ' });
    expect(liveErrors(form, allTouched, noErrors(), TODAY).email).toBe('');
    expect(submitErrors(form, allTouched, noErrors(), TODAY).send).toBe(true);
  });

  test('a birthday that falls today counts as reached', () => {
    expect(
      submitErrors(valid({ day_of_birth: new Date(2013, 5, 15) }), allTouched, noErrors(), TODAY)
        .send,
    ).toBe(true);
  });

  test('a live message already showing blocks sending until corrected', () => {
    const touched = { ...allTouched };
    let errors = liveErrors(valid({ username: 'ab' }), touched, noErrors(), TODAY);
    expect(errors.username).toBe(MESSAGES.username);
    expect(submitErrors(valid({ username: 'ab' }), touched, errors, TODAY).send).toBe(false);
    errors = liveErrors(valid(), touched, errors, TODAY);
    expect(submitErrors(valid(), touched, errors, TODAY).send).toBe(true);
  });
});

test.each([
  ['username', { username: 'ab' }, MESSAGES.username],
  ['email', { email: 'x@y' }, MESSAGES.email],
  [
    'password',
    { password: 'Abcdefghij1!' + 'x'.repeat(30), re_password: 'Abcdefghij1!' + 'x'.repeat(30) },
    MESSAGES.password,
  ],
  ['re_password', { re_password: 'Abcdefghij1?' }, MESSAGES.mismatch],
  ['day_of_birth', { day_of_birth: new Date(2020, 0, 1) }, MESSAGES.birth],
] as const)('live check of %s', (field, overrides, message) => {
  expect(liveErrors(valid(overrides), allTouched, noErrors(), TODAY)[field]).toBe(message);
  expect(liveErrors(valid(overrides), untouched(), noErrors(), TODAY)[field]).toBe('');
});

test('submission values are normalised; the password on sign-up is trimmed', () => {
  const form = valid({
    email: '  Me@Example.COM ',
    username: ' listener_1 ',
    password: ' Abcdefghij1! ',
    first_name: ' ada ',
    gender: 'Private',
    day_of_birth: new Date(2000, 0, 2),
  });
  expect(normalize(form, 'REF1')).toEqual({
    email: 'me@example.com',
    password: 'Abcdefghij1!',
    username: 'listener_1',
    first_name: 'ADA',
    last_name: 'LOVELACE',
    gender: 'PRIVATE',
    day_of_birth: '2000-01-02',
    referral_code: 'REF1',
  });
});
