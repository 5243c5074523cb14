import { vi } from 'vitest';

type Answer = unknown | (() => unknown);

/**
 * A stand-in for the service at the fetch boundary: answers by "METHOD path" (path without the
 * service base and query), 404 for anything unlisted. Each call is recorded with its parsed body.
 */
export function fakeFetch(base: string, routes: Record<string, Answer>) {
  const calls: { method: string; path: string; query: string; body: unknown }[] = [];
  const mock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const method = (init?.method ?? 'GET').toUpperCase();
    const path = url.pathname.slice(new URL(base).pathname.length);
    let body: unknown = undefined;
    if (typeof init?.body === 'string') body = JSON.parse(init.body);
    calls.push({ method, path, query: url.search, body });
    const key = `${method} ${path}`;
    if (!(key in routes)) return new Response('{"detail":"Not found"}', { status: 404 });
    const route = routes[key];
    const value = typeof route === 'function' ? await (route as () => unknown)() : route;
    if (value instanceof Response) return value;
    return new Response(JSON.stringify(value ?? {}));
  });
  vi.stubGlobal('fetch', mock);
  return { mock, calls };
}
