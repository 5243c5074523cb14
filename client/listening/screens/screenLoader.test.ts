import { describe, expect, it } from 'vitest';
import type { RequestResult } from '$core/api/makeRequest';
import { createScreenLoader } from './screenLoader';

function deferred<T>() {
  let resolve!: (value: RequestResult<T>) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<RequestResult<T>>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function recorder(name: string, log: string[]) {
  return {
    found: (data: string) => log.push(`${name} found ${data}`),
    missing: () => log.push(`${name} missing`),
    settled: () => log.push(`${name} settled`),
    thrown: () => log.push(`${name} thrown`),
  };
}

describe('createScreenLoader', () => {
  it.each([
    ['data', { data: 'x' }, ['a found x', 'a settled'], true],
    ['error status', { error: { status: 404, body: null } }, ['a missing', 'a settled'], false],
  ] as const)('reports %s for the latest load', async (_, answer, expected, hasCheck) => {
    const log: string[] = [];
    const check = await createScreenLoader().run(
      () => Promise.resolve(answer as RequestResult<string>),
      recorder('a', log),
    );
    expect(log).toEqual(expected);
    expect(check === null).toBe(!hasCheck);
  });

  it('drops an answer that arrives after a newer load started, even a failure', async () => {
    const loader = createScreenLoader();
    const log: string[] = [];
    const first = deferred<string>();
    const second = deferred<string>();
    const a = loader.run(() => first.promise, recorder('a', log));
    const b = loader.run(() => second.promise, recorder('b', log));
    second.resolve({ data: 'new' });
    const bCheck = await b;
    first.reject(new Error('late'));
    expect(await a).toBeNull();
    // A failure is still seen by `thrown`, but it changes nothing on the screen.
    expect(log).toEqual(['b found new', 'b settled', 'a thrown']);
    expect(bCheck?.()).toBe(true);
    void loader.run(() => new Promise(() => {}), recorder('c', log));
    expect(bCheck?.()).toBe(false);
  });

  it('drops every answer once the screen is left, and so does the check of a finished load', async () => {
    const loader = createScreenLoader();
    const log: string[] = [];
    const done = await loader.run(() => Promise.resolve({ data: 'x' }), recorder('a', log));
    const late = deferred<string>();
    const pending = loader.run(() => late.promise, recorder('b', log));
    loader.stop();
    late.resolve({ data: 'late' });
    expect(await pending).toBeNull();
    expect(done?.()).toBe(false);
    expect(log).toEqual(['a found x', 'a settled']);
  });
});
