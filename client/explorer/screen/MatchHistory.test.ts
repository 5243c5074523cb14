import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { appendCard, resetExplorer, setFirstCard, updateCard } from '../stores/explorerStore';
import MatchHistory from './MatchHistory.svelte';

const fields = (n: number) => ({
  trackA: `a${n}`,
  trackB: `b${n}`,
  matchId: `m${n}`,
  titleA: `Song A${n}`,
  titleB: n === 2 ? '' : `Song B${n}`,
  urlA: 'u',
  urlB: 'u',
});

function matches(count: number) {
  resetExplorer();
  setFirstCard(fields(1));
  for (let n = 2; n <= count; n += 1) appendCard(fields(n));
}

beforeEach(() => resetExplorer());

test('one entry: both moves disabled; a chosen track row opens the leave dialog', async () => {
  matches(2);
  updateCard(0, 'm1', (card) => {
    card.voted = true;
    card.voted_for = 'bottom';
  });
  const onopen = vi.fn();
  render(MatchHistory, { props: { onopen } });
  expect(screen.getByText('MATCH 1')).toBeInTheDocument();
  expect(screen.getByText('VOTED')).toBeInTheDocument();
  expect(screen.getByText('1 / 1')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Older' })).toBeDisabled();
  expect(screen.getByRole('button', { name: 'Newer' })).toBeDisabled();
  await fireEvent.click(screen.getByRole('button', { name: /Song B1/ }));
  expect(onopen).toHaveBeenCalledWith({ id: 'b1', title: 'Song B1' });
});

test('moving to older entries, and back to the newest when the history shrinks', async () => {
  matches(4);
  render(MatchHistory, { props: { onopen: () => {} } });
  expect(screen.getByText('MATCH 3')).toBeInTheDocument();
  expect(screen.getByText('SKIPPED')).toBeInTheDocument();
  await fireEvent.click(screen.getByRole('button', { name: 'Older' }));
  await fireEvent.click(screen.getByRole('button', { name: 'Older' }));
  expect(screen.getByText('MATCH 1')).toBeInTheDocument();
  expect(screen.getByText('3 / 3')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Older' })).toBeDisabled();

  matches(2);
  await tick();
  expect(screen.getByText('1 / 1')).toBeInTheDocument();
  expect(screen.getByText('MATCH 1')).toBeInTheDocument();

  matches(3);
  await tick();
  // A title the service did not send reads "Unknown".
  expect(screen.getByText('MATCH 2')).toBeInTheDocument();
  expect(screen.getByText('Unknown')).toBeInTheDocument();

  resetExplorer();
  await tick();
  expect(screen.getByText('No history yet')).toBeInTheDocument();
});
