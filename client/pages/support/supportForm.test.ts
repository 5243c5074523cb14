import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { RequestResult } from '$core/api/makeRequest';
vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { missingFields, submitGuard, submitSupport, type SupportFields } from './supportForm';

const filled: SupportFields = {
  email: 'fan@example.com',
  subject: 'Hi',
  content: 'Playback stops.',
};

describe('support checks', () => {
  test.each([
    [{}, false],
    [{ subject: '   ' }, true],
    [{ email: '\t' }, true],
    [{ content: ' \n ' }, true],
    [{ subject: '' }, true],
    // The e-mail address is not checked further here.
    [{ email: 'not an address' }, false],
  ])('%j missing: %s', (change, missing) => {
    expect(missingFields({ ...filled, ...change })).toBe(missing);
  });

  test('a form with missing fields sends nothing', async () => {
    const send = vi.fn();
    expect(await submitSupport({ ...filled, subject: '  ' }, send)).toEqual({ kind: 'missing' });
    expect(send).not.toHaveBeenCalled();
  });

  test('the fields go out as typed, untrimmed', async () => {
    const send = vi.fn(async (): Promise<RequestResult> => ({ data: { status: 'sent' } }));
    const typed = { ...filled, subject: '  Spaced  ' };
    expect(await submitSupport(typed, send)).toEqual({ kind: 'sent' });
    expect(send).toHaveBeenCalledWith(typed);
  });

  test.each([
    [
      { detail: 'reCAPTCHA verification failed. Please try again.' },
      'Failed to send message: reCAPTCHA verification failed. Please try again.',
    ],
    [
      { detail: [{ msg: 'Enter a valid e-mail address' }] },
      'Failed to send message: Enter a valid e-mail address',
    ],
    [{}, 'Failed to send message: Unknown error'],
  ])('a refusal %j shows %j', async (body, message) => {
    const send = async (): Promise<RequestResult> => ({ error: { status: 422, body } });
    expect(await submitSupport(filled, send)).toEqual({ kind: 'failed', message });
  });

  test.each([
    [new Error('Failed to load reCAPTCHA'), 'An error occurred: Failed to load reCAPTCHA'],
    [new Error(''), 'An error occurred: Unknown error'],
    ['thrown text', 'An error occurred: Unknown error'],
  ])('an exception %j shows %j', async (failure, message) => {
    const send = () => Promise.reject(failure);
    expect(await submitSupport(filled, send)).toEqual({ kind: 'failed', message });
  });
});

describe('submit guard', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  test('presses within three seconds of the last run are dropped, not deferred', () => {
    const press = vi.fn();
    const guarded = submitGuard(press);
    guarded();
    vi.advanceTimersByTime(1000);
    guarded();
    vi.advanceTimersByTime(1999);
    guarded();
    expect(press).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(press).toHaveBeenCalledTimes(1);
    guarded();
    expect(press).toHaveBeenCalledTimes(2);
  });

  test('a press exactly three seconds after the last run goes through', () => {
    const press = vi.fn();
    const guarded = submitGuard(press);
    guarded();
    vi.advanceTimersByTime(3000);
    guarded();
    expect(press).toHaveBeenCalledTimes(2);
  });
});
