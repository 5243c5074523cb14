import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import TrackOrderList from './TrackOrderList.svelte';

const items = [
  { id: 1, _id: 'old', title: '"Kept" - Nova', to_upload: false },
  { id: 2, _id: 'new', title: '"Fresh" - Nova', to_upload: true },
];

test('a locked track cannot be picked up; a new one can', async () => {
  render(TrackOrderList, { itemsData: items, onDrop: vi.fn(), label: 'Album tracks' });
  // The drag library takes a press it starts a drag with (it prevents its default action).
  const pressTaken = async (title: string) => !(await fireEvent.mouseDown(screen.getByText(title)));
  expect(await pressTaken('"Kept" - Nova')).toBe(false);
  expect(await pressTaken('"Fresh" - Nova')).toBe(true);
  await fireEvent.mouseUp(window);
});
