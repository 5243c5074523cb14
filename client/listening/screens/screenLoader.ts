import type { RequestResult } from '$core/api/makeRequest';

/**
 * A screen reloads whenever its id changes, and an older answer may arrive after a newer request:
 * every load takes a ticket and only the latest ticket may change the screen, and none once the
 * screen is left (`stop`).
 */
export function createScreenLoader() {
  let request = 0;
  // Set when the screen goes away: from then on no answer may touch the shared stores.
  let stopped = false;

  return {
    /** The screen was left: every load still on its way is outdated. */
    stop(): void {
      stopped = true;
    },

    /**
     * Runs one load: `found` gets the data, `missing` is called for an error status or a failure,
     * `settled` once it is over; none of them for an outdated ticket. `thrown` sees every failure,
     * outdated or not. Resolves to the ticket's check when `found` ran, so later steps of the same
     * load can tell whether they are still wanted; null otherwise.
     */
    async run<T>(
      fetch: () => Promise<RequestResult<T>>,
      on: {
        found: (data: T) => void;
        missing: () => void;
        settled: () => void;
        thrown?: (failure: unknown) => void;
      },
    ): Promise<(() => boolean) | null> {
      const mine = ++request;
      const isCurrent = () => !stopped && mine === request;
      try {
        const result = await fetch();
        if (!isCurrent()) return null;
        if (result.error) {
          on.missing();
          return null;
        }
        on.found(result.data);
        return isCurrent;
      } catch (failure) {
        on.thrown?.(failure);
        if (isCurrent()) on.missing();
        return null;
      } finally {
        if (isCurrent()) on.settled();
      }
    },
  };
}
