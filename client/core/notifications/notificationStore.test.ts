import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

type Module = typeof import('./notificationStore');
let mod: Module;
let fetchMock: ReturnType<typeof vi.fn>;

const rec = (message: string, is_read: boolean) => ({
  message,
  is_read,
  created_at: '2026-03-05T14:07:00',
});

beforeEach(async () => {
  vi.resetModules();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  mod = await import('./notificationStore');
  const { userStore } = await import('$core/session/userStore');
  userStore.set({ user: { user_id: 1 }, jwt: 'tok' });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function respond(status: number, body: unknown) {
  fetchMock.mockResolvedValueOnce(new Response(JSON.stringify(body), { status }));
}

test('loading replaces the list and sets the unread flag from it; failures change nothing', async () => {
  respond(200, [rec('a', true), rec('b', false)]);
  await mod.loadNotifications();
  expect(get(mod.notifications).map((n) => n.message)).toEqual(['a', 'b']);
  expect(get(mod.hasUnread)).toBe(true);
  expect(fetchMock.mock.calls[0]![0]).toBe('http://svc.test/v1/notifications/');
  expect(fetchMock.mock.calls[0]![1].headers.Authorization).toBe('Bearer tok');

  respond(500, { detail: 'x' });
  await mod.loadNotifications();
  fetchMock.mockRejectedValueOnce(new TypeError('down'));
  await mod.loadNotifications();
  expect(get(mod.notifications)).toHaveLength(2);

  respond(200, [rec('c', true)]);
  await mod.loadNotifications();
  expect(get(mod.hasUnread)).toBe(false);
});

test('socket records go in front in the order received and mark the bell unread', () => {
  mod.notifications.set([rec('old', true)]);
  mod.receiveNotifications([rec('n1', false), rec('n2', false)]);
  expect(get(mod.notifications).map((n) => n.message)).toEqual(['n1', 'n2', 'old']);
  expect(get(mod.hasUnread)).toBe(true);
});

test('mark all read: success marks every record, an error leaves them', async () => {
  mod.notifications.set([rec('a', false), rec('b', false)]);
  mod.hasUnread.set(true);
  respond(400, { detail: 'no' });
  await mod.markAllRead();
  expect(get(mod.hasUnread)).toBe(true);
  respond(200, {});
  await mod.markAllRead();
  expect(get(mod.notifications).every((n) => n.is_read)).toBe(true);
  expect(get(mod.hasUnread)).toBe(false);
  expect(fetchMock.mock.calls[1]![1]).toMatchObject({ method: 'POST' });
});

test('mark all read leaves unread what arrived while the request was out', async () => {
  mod.notifications.set([rec('a', false), { ...rec('b', false), id: 7 }]);
  mod.hasUnread.set(true);
  let answer!: (response: Response) => void;
  fetchMock.mockReturnValueOnce(new Promise<Response>((done) => (answer = done)));
  const marking = mod.markAllRead();
  mod.receiveNotifications([rec('late', false)]);
  answer(new Response('{}', { status: 200 }));
  await marking;
  expect(get(mod.notifications).map((n) => [n.message, n.is_read])).toEqual([
    ['late', false],
    ['a', true],
    ['b', true],
  ]);
  expect(get(mod.hasUnread)).toBe(true);
});

test('mark all read is throttled to one run per 250 ms with a trailing run', async () => {
  vi.useFakeTimers();
  fetchMock.mockImplementation(async () => new Response('{}', { status: 200 }));
  const { markAllReadThrottled } = await import('./notificationActions');
  markAllReadThrottled();
  markAllReadThrottled();
  markAllReadThrottled();
  expect(fetchMock).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(250);
  expect(fetchMock).toHaveBeenCalledTimes(2);
});
