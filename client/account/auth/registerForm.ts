import dayjs from 'dayjs';
import type { RegisterFields } from '$core/session/authApi';
import {
  hasPasswordClasses,
  isAtLeast13,
  isStrongPasswordPair,
  isValidEmail,
  isValidUsername,
} from './validation';

export const GENDERS = ['Male', 'Private', 'Female'] as const;
export type Gender = (typeof GENDERS)[number];

export interface RegisterForm {
  username: string;
  email: string;
  password: string;
  re_password: string;
  first_name: string;
  last_name: string;
  day_of_birth: Date | null;
  gender: Gender;
}

export type ErrorField =
  | 'username'
  | 'email'
  | 'password'
  | 're_password'
  | 'first_name'
  | 'last_name'
  | 'day_of_birth'
  | 'referralCode'
  | 'requiredFields';
export type FieldErrors = Record<ErrorField, string>;
export type TouchedField = 'username' | 'email' | 'password' | 're_password' | 'day_of_birth';
export type Touched = Record<TouchedField, boolean>;

export function emptyForm(): RegisterForm {
  return {
    username: '',
    email: '',
    password: '',
    re_password: '',
    first_name: '',
    last_name: '',
    day_of_birth: null,
    gender: 'Private',
  };
}

export function noErrors(): FieldErrors {
  return {
    username: '',
    email: '',
    password: '',
    re_password: '',
    first_name: '',
    last_name: '',
    day_of_birth: '',
    referralCode: '',
    requiredFields: '',
  };
}

export function untouched(): Touched {
  return {
    username: false,
    email: false,
    password: false,
    re_password: false,
    day_of_birth: false,
  };
}

export const MESSAGES = {
  username:
    'Invalid username, please use only alphanumeric characters, underscores and hyphens. Username should be between 3 and 30 characters long.',
  email: 'Invalid email format.',
  password:
    'Password must be at least 12 characters long and include uppercase, lowercase, numbers, and special characters.',
  mismatch: 'Passwords do not match.',
  birth: 'Invalid date of birth',
  noBirth: 'Please select a birth date.',
  empty: 'Field cannot be empty.',
  tooYoung: 'You must be at least 13 years old.',
};

/** The checks that run while typing: only touched, non-empty fields are judged. */
export function liveErrors(
  form: RegisterForm,
  touched: Touched,
  errors: FieldErrors,
  today = new Date(),
): FieldErrors {
  const next = { ...errors };
  if (touched.username && form.username) {
    next.username = isValidUsername(form.username) ? '' : MESSAGES.username;
  }
  if (touched.email && form.email) {
    next.email = isValidEmail(form.email.trim()) ? '' : MESSAGES.email;
  }
  if (touched.password && form.password) {
    const fine =
      form.password.length >= 12 && form.password.length <= 40 && hasPasswordClasses(form.password);
    next.password = fine ? '' : MESSAGES.password;
  }
  if (touched.re_password && form.re_password) {
    next.re_password = form.re_password === form.password ? '' : MESSAGES.mismatch;
  }
  if (touched.day_of_birth) {
    next.day_of_birth = isAtLeast13(form.day_of_birth, today) ? '' : MESSAGES.birth;
  }
  if (form.first_name) next.first_name = '';
  if (form.last_name) next.last_name = '';
  return next;
}

/** "SIGN UP": later messages for a field replace earlier ones; a message already showing blocks sending. */
export function submitErrors(
  form: RegisterForm,
  touched: Touched,
  errors: FieldErrors,
  today = new Date(),
): { errors: FieldErrors; send: boolean } {
  const showing = Object.values(errors).some((message) => message !== '');
  const next = { ...errors };
  let failed = false;
  const fail = (field: ErrorField, message: string) => {
    next[field] = message;
    failed = true;
  };
  if (!touched.day_of_birth) fail('day_of_birth', MESSAGES.noBirth);
  for (const field of [
    'email',
    'username',
    'password',
    're_password',
    'first_name',
    'last_name',
  ] as const) {
    if (!form[field].trim()) fail(field, MESSAGES.empty);
  }
  // Surrounding spaces are trimmed before sending, so they do not make an address invalid.
  if (touched.email && !isValidEmail(form.email.trim())) fail('email', MESSAGES.email);
  if (!isStrongPasswordPair(form.password, form.re_password))
    fail('re_password', MESSAGES.mismatch);
  if (touched.day_of_birth && !isAtLeast13(form.day_of_birth, today))
    fail('day_of_birth', MESSAGES.tooYoung);
  return { errors: next, send: !failed && !showing };
}

export function normalize(form: RegisterForm, referralCode: string): RegisterFields {
  return {
    email: form.email.trim().toLowerCase(),
    password: form.password.trim(),
    username: form.username.trim(),
    first_name: form.first_name.trim().toUpperCase(),
    last_name: form.last_name.trim().toUpperCase(),
    gender: form.gender.toUpperCase(),
    day_of_birth: form.day_of_birth ? dayjs(form.day_of_birth).format('YYYY-MM-DD') : '',
    referral_code: referralCode,
  };
}
