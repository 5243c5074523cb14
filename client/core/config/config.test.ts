import { describe, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({
  env: { PUBLIC_PROD: 'true', PUBLIC_DEV_MOCK: 'false', PUBLIC_APP_HEARTBEAT_PERIOD_MS: '1000' },
}));

const { configFlag, configNumber, configText } = await import('./config');

describe('configuration readers', () => {
  test.each([
    ['true', true],
    ['TRUE', false],
    ['True', false],
    ['1', false],
    [' true', false],
    ['', false],
    [undefined, false],
  ])('flag %j reads as %s', (value, expected) => {
    expect(configFlag('K', value === undefined ? {} : { K: value })).toBe(expected);
  });

  test.each([
    ['1000', 1000],
    ['0.001', 0.001],
    ['', 0],
  ])('number %j converts to %s', (value, expected) => {
    expect(configNumber('K', { K: value })).toBe(expected);
  });

  test('a missing number key is NaN, which callers treat as off', () => {
    expect(configNumber('PUBLIC_CREATOR_DEBUG_MODE', {})).toBeNaN();
  });

  test('reads the loaded configuration by default', () => {
    expect(configFlag('PUBLIC_PROD')).toBe(true);
    expect(configFlag('PUBLIC_DEV_MOCK')).toBe(false);
    expect(configNumber('PUBLIC_APP_HEARTBEAT_PERIOD_MS')).toBe(1000);
    expect(configText('PUBLIC_ROYALTY_PERCENTAGE')).toBeUndefined();
  });
});
