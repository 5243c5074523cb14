import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));

import LeaveDialog from './LeaveDialog.svelte';

beforeEach(() => goto.mockClear());

test.each([
  ['Go & Play', ['/enjoyer/liked-explorer?play=t%2F1']],
  ['Stay', null],
])('"%s" closes the dialog and navigates to %j', async (label, navigation) => {
  const onclose = vi.fn();
  render(LeaveDialog, { props: { track: { id: 't/1', title: 'Night Drive' }, onclose } });
  const dialog = screen.getByRole('dialog', { name: 'Leave voting?' });
  expect(dialog).toHaveTextContent("You'll be taken to Voted from Explorer to play Night Drive.");
  expect(document.querySelector('main')?.style.overflow ?? document.body.style.overflow).toBe(
    'hidden',
  );
  await fireEvent.click(screen.getByRole('button', { name: label }));
  expect(onclose).toHaveBeenCalledTimes(1);
  expect(goto.mock.calls[0] ?? null).toEqual(navigation);
});

test('a press on the darkened area around it stays', async () => {
  const onclose = vi.fn();
  render(LeaveDialog, { props: { track: { id: 't1', title: 'x' }, onclose } });
  await fireEvent.click(screen.getByRole('dialog').parentElement!);
  expect(onclose).toHaveBeenCalledTimes(1);
  expect(goto).not.toHaveBeenCalled();
});
