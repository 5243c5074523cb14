import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import NotificationBell from './NotificationBell.svelte';
import * as store from './notificationStore';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  store.notifications.set([]);
  store.hasUnread.set(false);
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

function respond(body: unknown, status = 200) {
  fetchMock.mockResolvedValueOnce(new Response(JSON.stringify(body), { status }));
}

async function mount() {
  render(NotificationBell);
}

test('lists unread records with the British date, and "Mark all as read" empties the drop-down', async () => {
  respond([
    { message: 'Reward paid', created_at: '2026-03-05T09:07:00', is_read: false },
    { message: 'Old news', created_at: '2026-01-01T00:00:00', is_read: true },
  ]);
  await mount();
  const bell = screen.getByTitle('View notifications');
  await vi.waitFor(() => expect(bell).toHaveAttribute('data-unread', 'true'));
  await fireEvent.click(bell);
  const items = screen.getAllByRole('listitem');
  expect(items).toHaveLength(1);
  expect(items[0]).toHaveTextContent('Reward paid | 5 March 2026, 09:07');
  respond({});
  await fireEvent.click(screen.getByRole('button', { name: 'Mark all as "read"' }));
  await vi.waitFor(() =>
    expect(screen.getByText("You don't have notifications.. yet!")).toBeInTheDocument(),
  );
  expect(bell).toHaveAttribute('data-unread', 'false');
  await fireEvent.click(document.body);
  expect(screen.queryByRole('region')).toBeNull();
});

test('Escape closes the drop-down and leaves the focus on the bell', async () => {
  respond([{ message: 'Reward paid', created_at: '2026-03-05T09:07:00', is_read: false }]);
  await mount();
  const bell = screen.getByTitle('View notifications');
  bell.focus();
  await fireEvent.click(bell);
  const readAll = await screen.findByRole('button', { name: 'Mark all as "read"' });
  readAll.focus();
  await fireEvent.keyDown(readAll, { key: 'Escape' });
  expect(screen.queryByRole('region', { name: 'Notifications' })).toBeNull();
  expect(bell).toHaveAttribute('aria-expanded', 'false');
  expect(document.activeElement).toBe(bell);
});

test('socket records arriving later switch the bell to unread and show first', async () => {
  respond([]);
  await mount();
  await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled());
  store.receiveNotifications([
    { message: 'first', created_at: '2026-03-05T10:00:00', is_read: false },
    { message: 'second', created_at: '2026-03-05T10:00:00', is_read: false },
  ]);
  await fireEvent.click(screen.getByTitle('View notifications'));
  expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
    expect.stringContaining('first'),
    expect.stringContaining('second'),
  ]);
});
