import { get } from 'svelte/store';
import debounce from 'lodash-es/debounce';
import { userStore } from '$core/session/userStore';
import { explorerApi, type ExplorerTag } from '../api/explorerApi';

export const TAG_SEARCH_WAIT_MS = 300;
export const TAG_LIMIT = 10;

/**
 * The tag list of the tag choice. The search text goes to the service, so every tag can be found, not
 * only those of the first page; an answer to an older search never replaces a newer one.
 */
export class TagSearch {
  tags = $state<ExplorerTag[] | null>(null);
  search = $state('');

  #generation = 0;
  #getTags: typeof explorerApi.getTags;

  constructor(getTags: typeof explorerApi.getTags = explorerApi.getTags) {
    this.#getTags = getTags;
  }

  async load(): Promise<void> {
    const generation = ++this.#generation;
    try {
      const result = await this.#getTags(
        get(userStore).jwt ?? '',
        this.search.trim(),
        1,
        TAG_LIMIT,
      );
      if (generation !== this.#generation) return;
      if (result.error) {
        console.error('Failed to fetch explorer data:', result.error);
        return;
      }
      this.tags = Array.isArray(result.data.tags) ? result.data.tags : [];
    } catch (failure) {
      if (generation === this.#generation) console.error('Failed to fetch explorer data:', failure);
    }
  }

  readonly #searchLater = debounce(() => void this.load(), TAG_SEARCH_WAIT_MS);

  setSearch(text: string): void {
    this.search = text;
    this.#searchLater();
  }

  stop(): void {
    this.#generation += 1;
    this.#searchLater.cancel();
  }
}
