import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import LoginRequiredModal from './LoginRequiredModal.svelte';

const goto = vi.hoisted(() => vi.fn());
vi.mock('$app/navigation', () => ({ goto }));

test.each([
  [
    'Cancel',
    (_dialog: HTMLElement) => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })),
    null,
  ],
  ['Escape', (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: 'Escape' }), null],
  ['the backdrop', (dialog: HTMLElement) => fireEvent.click(dialog.parentElement!), null],
  ['Log In', () => fireEvent.click(screen.getByRole('button', { name: 'Log In' })), '/login'],
])('%s closes the dialog', async (_name, act, target) => {
  goto.mockClear();
  render(LoginRequiredModal, { props: { show: true } });
  const dialog = screen.getByRole('dialog', { name: 'Login Required' });
  expect(dialog).toHaveTextContent('You need to be logged in to play tracks.');
  await fireEvent.click(dialog);
  expect(screen.getByRole('dialog')).toBeInTheDocument();
  await act(dialog);
  expect(screen.queryByRole('dialog')).toBeNull();
  if (target) expect(goto).toHaveBeenCalledWith(target);
  else expect(goto).not.toHaveBeenCalled();
});
