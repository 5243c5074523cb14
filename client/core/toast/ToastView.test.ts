import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import ToastView from './ToastView.svelte';
import { addToast, clearToasts } from './toastStore';

// jsdom has no Web Animations; the fades only need to finish.
Element.prototype.animate ??= function () {
  const animation = {
    onfinish: null as null | (() => void),
    cancel() {},
    finished: Promise.resolve(),
  };
  setTimeout(() => animation.onfinish?.(), 0);
  return animation as unknown as Animation;
};

beforeEach(() => clearToasts());

test('newest on top, coloured by type, and the close button removes only its toast', async () => {
  render(ToastView);
  addToast({ message: 'plain' });
  addToast({ message: 'saved', type: 'success' });
  addToast({ message: 'broken', type: 'error', dismissible: false });
  await Promise.resolve();
  const alerts = screen.getAllByRole('alert');
  expect(alerts.map((alert) => alert.textContent?.trim())).toEqual(['broken', 'saved', 'plain']);
  expect(alerts.map((alert) => alert.style.background)).toEqual([
    'rgb(205, 92, 92)',
    'rgb(60, 179, 113)',
    'rgb(135, 206, 235)',
  ]);
  expect(screen.getAllByRole('button', { name: 'Close' })).toHaveLength(2);
  await fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[0]!);
  await new Promise((resolve) => setTimeout(resolve, 450));
  expect(screen.getAllByRole('alert').map((alert) => alert.textContent?.trim())).toEqual([
    'broken',
    'plain',
  ]);
});
