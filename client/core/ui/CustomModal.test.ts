import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import CustomModal from './CustomModal.svelte';

test('defaults; a choice calls its callback and event, and without autoclose the window stays', async () => {
  const choice1Callback = vi.fn();
  const onchoice1 = vi.fn();
  const opener = document.createElement('button');
  document.body.append(opener);
  opener.focus();
  const { rerender } = render(CustomModal, { props: { open: true, choice1Callback, onchoice1 } });
  const dialog = screen.getByRole('dialog', { name: 'Confirmation' });
  expect(dialog).toHaveTextContent('Are you sure?');
  expect(dialog.contains(document.activeElement)).toBe(true);
  await fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
  expect(choice1Callback).toHaveBeenCalledTimes(1);
  expect(onchoice1).toHaveBeenCalledTimes(1);
  expect(screen.getByRole('dialog')).toBeInTheDocument();
  await rerender({ open: false });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(document.activeElement).toBe(opener);
});

test('with autoclose either choice closes the window', async () => {
  const choice2Callback = vi.fn();
  render(CustomModal, {
    props: { open: true, autoclose: true, choice2Label: 'No', choice2Callback },
  });
  await fireEvent.click(screen.getByRole('button', { name: 'No' }));
  expect(choice2Callback).toHaveBeenCalled();
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('a press outside dismisses the window when asked to, but not while busy', async () => {
  const ondismiss = vi.fn();
  const { rerender } = render(CustomModal, { props: { open: true, ondismiss, busy: true } });
  const backdrop = screen.getByRole('dialog').parentElement!;
  await fireEvent.click(backdrop);
  expect(ondismiss).not.toHaveBeenCalled();
  expect(screen.getByRole('button', { name: 'Confirm' })).toBeDisabled();
  await rerender({ busy: false });
  await fireEvent.click(backdrop);
  expect(ondismiss).toHaveBeenCalledTimes(1);
});

test('the safe choice takes the focus first, Tab stays inside, and Escape dismisses', async () => {
  const ondismiss = vi.fn();
  const opener = document.createElement('button');
  document.body.append(opener);
  opener.focus();
  render(CustomModal, {
    props: { open: true, choice1Label: 'YES, DELETE', choice2Label: 'CANCEL', ondismiss },
  });
  const destroy = screen.getByRole('button', { name: 'YES, DELETE' });
  const cancel = screen.getByRole('button', { name: 'CANCEL' });
  expect(document.activeElement).toBe(cancel);
  await fireEvent.keyDown(cancel, { key: 'Tab' });
  expect(document.activeElement).toBe(destroy);
  await fireEvent.keyDown(destroy, { key: 'Tab', shiftKey: true });
  expect(document.activeElement).toBe(cancel);
  // The page behind cannot take the focus while the window is open.
  opener.focus();
  expect(document.activeElement).toBe(cancel);
  await fireEvent.keyDown(cancel, { key: 'Escape' });
  expect(ondismiss).toHaveBeenCalledTimes(1);
});
