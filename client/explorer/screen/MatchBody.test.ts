import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { resetExplorer, setFirstCard, updateCard } from '../stores/explorerStore';
import MatchBody from './MatchBody.svelte';

beforeEach(() => {
  resetExplorer();
  setFirstCard({ trackA: 'a', trackB: 'b', matchId: 'm1', urlA: 'u1', urlB: 'u2' });
});

function props(extra: Record<string, unknown> = {}) {
  return {
    loading: true,
    bothTracksListened: false,
    votingReward: '1.00',
    sampleDuration: 5,
    onvote: () => {},
    ...extra,
  };
}

test.each([
  ['the demo', { isDemoMode: true, bothTracksListened: true }, 'none', 'LOGIN TO VOTE'],
  ['a voted card', { bothTracksListened: true }, 'draw', 'VS'],
  ['both samples heard', { bothTracksListened: true }, 'none', 'DRAW'],
  ['a card still to hear', {}, 'none', 'QUICK SKIP | -1.20 BVX'],
] as const)('between the players of %s: %s', (_name, extra, votedFor, text) => {
  updateCard(0, 'm1', (card) => {
    card.voted_for = votedFor;
    card.voted = votedFor !== 'none';
  });
  const { container } = render(MatchBody, { props: props(extra) });
  expect(container.querySelector('.between')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(text);
  expect(screen.getAllByRole('status')).toHaveLength(2);
});

test('DRAW calls the draw at once and QUICK SKIP the skip', async () => {
  const ondraw = vi.fn();
  const handleBeforeNext = vi.fn();
  const first = render(MatchBody, { props: props({ bothTracksListened: true, ondraw }) });
  await fireEvent.click(screen.getByRole('button', { name: 'DRAW' }));
  expect(ondraw).toHaveBeenCalledTimes(1);
  first.unmount();
  render(MatchBody, { props: props({ handleBeforeNext }) });
  await fireEvent.click(screen.getByRole('button', { name: /QUICK SKIP/ }));
  expect(handleBeforeNext).toHaveBeenCalledTimes(1);
});

test('placeholders of a match whose addresses were refused for lack of BVX say so', () => {
  render(MatchBody, { props: props({ refused: true }) });
  expect(screen.queryAllByRole('status')).toHaveLength(0);
  expect(screen.getAllByRole('alert').map((alert) => alert.textContent?.trim())).toEqual([
    'Not enough BVX to load track 1.',
    'Not enough BVX to load track 2.',
  ]);
});
