import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import CropWindow from './CropWindow.svelte';

beforeEach(() => {
  // The window measures its crop area; the test page has no layout to measure.
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  URL.createObjectURL = vi.fn(() => 'blob:chosen');
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => vi.unstubAllGlobals());

test('a file that is not a picture says so instead of loading for ever', async () => {
  const { container } = render(CropWindow, {
    file: new File(['%PDF-1.4'], 'cover.png', { type: 'image/png' }),
    oncrop: vi.fn(),
    oncancel: vi.fn(),
  });
  expect(screen.getByText('Loading…')).toBeInTheDocument();
  await fireEvent.error(container.ownerDocument.querySelector('img[src="blob:chosen"]')!);
  expect(screen.getByRole('alert')).toHaveTextContent('This file is not a picture');
  expect(screen.queryByText('Loading…')).toBeNull();
  expect(screen.getByRole('button', { name: 'Crop & Use' })).toBeDisabled();
});
