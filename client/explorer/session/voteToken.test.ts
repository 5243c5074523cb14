import { afterEach, expect, test, vi } from 'vitest';

const KEY = 'site-key-0000000000000000000000000000000000';
vi.mock('$env/dynamic/public', () => ({
  env: {
    PUBLIC_RECAPTCHA_URL: 'http://svc.test/recaptcha/enterprise.js?render=another-key',
    PUBLIC_RECAPTCHA_SITEKEY: 'site-key-0000000000000000000000000000000000',
  },
}));

import { scriptAddress, voteTokens } from './voteToken';

afterEach(() => {
  document.head.innerHTML = '';
  delete (window as { grecaptcha?: unknown }).grecaptcha;
});

test('the script is loaded for the key the tokens are executed with', () => {
  expect(scriptAddress('http://svc.test/e.js?render=another-key&hl=en', KEY)).toBe(
    `http://svc.test/e.js?render=${KEY}&hl=en`,
  );
});

test('one script for the run, a fresh token for every vote, none when the challenge fails', async () => {
  let minted = 0;
  const execute = vi.fn(async () => `token-${++minted}`);
  voteTokens.prepare();
  voteTokens.prepare();
  const scripts = document.head.querySelectorAll('script');
  expect(scripts).toHaveLength(1);
  expect(scripts[0]!.src).toBe(`http://svc.test/recaptcha/enterprise.js?render=${KEY}`);
  (window as { grecaptcha?: unknown }).grecaptcha = {
    enterprise: { ready: (callback: () => void) => callback(), execute },
  };
  scripts[0]!.dispatchEvent(new Event('load'));

  expect(await voteTokens.fresh()).toBe('token-1');
  expect(await voteTokens.fresh()).toBe('token-2');
  expect(execute.mock.calls).toEqual([
    [KEY, { action: 'VOTE' }],
    [KEY, { action: 'VOTE' }],
  ]);

  vi.spyOn(console, 'error').mockImplementation(() => {});
  execute.mockRejectedValueOnce(new Error('refused'));
  expect(await voteTokens.fresh()).toBeNull();
  execute.mockResolvedValueOnce('');
  expect(await voteTokens.fresh()).toBeNull();
  expect(document.head.querySelectorAll('script')).toHaveLength(1);
});
