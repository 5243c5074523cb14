import { afterEach, beforeEach, expect, test, vi } from 'vitest';

vi.mock('$env/dynamic/public', () => ({ env: {} }));

import type { RequestResult } from '$core/api/makeRequest';
import type { ExplorerTag } from '../api/explorerApi';
import { TAG_SEARCH_WAIT_MS, TagSearch } from './tagSearch.svelte';

type Answer = RequestResult<{ tags: ExplorerTag[] }>;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test('the search text goes to the service, and an older answer never replaces a newer one', async () => {
  const answers: ((answer: Answer) => void)[] = [];
  const getTags = vi.fn(
    (_token: string, _search: string) => new Promise<Answer>((resolve) => answers.push(resolve)),
  );
  const search = new TagSearch(getTags as never);
  void search.load();
  search.setSearch('R');
  search.setSearch('Rock ');
  await vi.advanceTimersByTimeAsync(TAG_SEARCH_WAIT_MS);
  expect(getTags.mock.calls.map(([, text]) => text)).toEqual(['', 'Rock']);

  answers[1]!({ data: { tags: [{ name: 'Rock' }, { name: 'Punk Rock' }] } });
  answers[0]!({ data: { tags: [{ name: 'Ambient' }] } });
  await vi.advanceTimersByTimeAsync(0);
  expect(search.tags).toEqual([{ name: 'Rock' }, { name: 'Punk Rock' }]);
});

test('a failed list keeps the loading state', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const search = new TagSearch((async () => ({ error: { status: 500, body: {} } })) as never);
  await search.load();
  expect(search.tags).toBeNull();
  expect(console.error).toHaveBeenCalledWith('Failed to fetch explorer data:', expect.anything());
});
