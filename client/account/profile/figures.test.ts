import { expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

const { balanceFigures } = await import('./figures');

test.each([
  ['80000000000000000000', '0.001', { bvx: '80.00', minutes: '1333', usd: '0.50' }],
  ['1234560000000000000', '0.001', { bvx: '1.23', minutes: '20', usd: '0.01' }],
  ['10000000000000000000', undefined, { bvx: '10.00', minutes: '10', usd: '0.06' }],
  [null, '0.001', { bvx: '---', minutes: '---', usd: '---' }],
  ['junk', '0.001', { bvx: '---', minutes: '---', usd: '---' }],
])('balance %j at %j BVX/s', (balance, rate, figures) => {
  expect(balanceFigures(balance, rate)).toEqual(figures);
});
