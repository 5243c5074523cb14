/**
 * One request per key at a time: a caller that comes while one is on its way joins it instead of
 * asking again. A finished request is forgotten, so the next caller asks afresh.
 */
export class SharedRequests<T> {
  #pending = new Map<string, Promise<T>>();

  has(key: string): boolean {
    return this.#pending.has(key);
  }

  /** The request on its way for `key`, or a new one started by `start`. */
  join(key: string, start: () => Promise<T>): Promise<T> {
    return this.#pending.get(key) ?? this.fresh(key, start);
  }

  /** A new request even if one is on its way; later callers join the new one. */
  fresh(key: string, start: () => Promise<T>): Promise<T> {
    const request = start();
    this.#pending.set(key, request);
    const forget = () => {
      if (this.#pending.get(key) === request) this.#pending.delete(key);
    };
    request.then(forget, forget);
    return request;
  }

  /** Callers no longer join what is on its way (its answers are the caller's to drop). */
  clear(): void {
    this.#pending.clear();
  }
}
