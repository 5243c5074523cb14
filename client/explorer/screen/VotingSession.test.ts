import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/svelte';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import { incrementTokens, resetExplorer } from '../stores/explorerStore';
import VotingSession from './VotingSession.svelte';

// The service never answers the first match here: the view shows its placeholders.
const deps = {
  api: {
    initMatch: vi.fn(async () => ({ error: { status: 503, body: {} } })),
    nextMatch: vi.fn(),
    vote: vi.fn(),
    skip: vi.fn(),
  },
  voteTokens: { prepare: vi.fn(), fresh: vi.fn() },
  token: () => 'jwt',
};

beforeEach(() => {
  vi.useFakeTimers();
  resetExplorer();
});
afterEach(() => vi.useRealTimers());

test.each([
  ['Lo-Fi Beats', 'LO-FI BEATS'],
  ['', 'ALL TAGS'],
])('the tag card of %j reads %s', (tag, label) => {
  render(VotingSession, { props: { tag, onback_to_genres: () => {}, deps: deps as never } });
  expect(screen.getByRole('button', { name: label })).toBeInTheDocument();
  expect(deps.api.initMatch).toHaveBeenLastCalledWith('jwt', tag);
  expect(screen.getAllByRole('status', { name: /Loading track/ })).toHaveLength(2);
});

test.each([
  ['OK', 1],
  ['CANCEL', 0],
])('"Return to tag selection?" answered %s goes back %i times', async (answer, calls) => {
  const onback_to_genres = vi.fn();
  render(VotingSession, { props: { tag: '', onback_to_genres, deps: deps as never } });
  await fireEvent.click(screen.getByRole('button', { name: 'ALL TAGS' }));
  const dialog = screen.getByRole('dialog', { name: 'Return to tag selection?' });
  await fireEvent.click(within(dialog).getByRole('button', { name: answer }));
  expect(onback_to_genres).toHaveBeenCalledTimes(calls);
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('session rewards are rounded to two decimals', async () => {
  render(VotingSession, { props: { tag: '', onback_to_genres: () => {}, deps: deps as never } });
  incrementTokens(2_345_000_000_000_000_000n);
  await vi.advanceTimersByTimeAsync(0);
  expect(screen.getByTestId('session-rewards')).toHaveTextContent('2.35 BVX');
  expect(screen.getByText('+1.00 BVX')).toBeInTheDocument();
});
