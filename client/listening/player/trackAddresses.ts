import { isExpired } from '$delivery/addressExpiry';
import type { enjoyerApi } from '../api/enjoyerApi';
import type { PreparedTrack } from '../api/types';
import { forgetAddress, recordedAddress, storeAddress } from './audioAddress';
import { SharedRequests } from './sharedRequests';

export type SignedAddress = { url: string; expiresAt?: string | null };

export interface AddressDeps {
  api: Pick<typeof enjoyerApi, 'getWebseedUrl'>;
  token: () => string;
  now: () => number;
  /** Every record of the track the page holds (the queue's, the screen's), where answers are kept. */
  records: (id: string) => PreparedTrack[];
}

/**
 * The signed direct addresses of the player's tracks: the one kept on a track's records while it
 * has not expired, or one asked of the service, once per track at a time, so a play request joins
 * the request a pointer started. Addresses belong to the user they were signed for: a sign-out
 * forgets them, and an answer that comes after it is dropped.
 */
export class TrackAddresses {
  #deps: AddressDeps;
  #asking = new SharedRequests<SignedAddress | null>();
  /** Raised at every sign-out: answers to requests of an earlier session are not kept. */
  #epoch = 0;

  constructor(deps: AddressDeps) {
    this.#deps = deps;
  }

  /** A recorded address that has not expired, with no round trip. */
  inHand(id: string): string | null {
    for (const record of this.#deps.records(id)) {
      const { url, expiresAt } = recordedAddress(record);
      if (url && !isExpired(expiresAt, this.#deps.now())) return url;
    }
    return null;
  }

  /** A usable address, asking the service when none is in hand (or, with `fresh`, in any case). */
  async resolve(id: string, fresh = false): Promise<string | null> {
    if (!fresh) {
      const inHand = this.inHand(id);
      if (inHand) return inHand;
    }
    const epoch = this.#epoch;
    const ask = () => this.#ask(id);
    const answer = await (fresh ? this.#asking.fresh(id, ask) : this.#asking.join(id, ask));
    if (epoch !== this.#epoch || !answer) return null;
    return answer.url;
  }

  /**
   * Asks ahead for a track likely to be played next, unless its address is in hand or on its way.
   * The answer is kept on the track's records, and on `record` too: a record not yet in the queue
   * or on the screen (the first track of a collection a pointer rests on).
   */
  warm(id: string, record?: PreparedTrack): void {
    if (!this.#deps.token() || this.inHand(id)) return;
    const epoch = this.#epoch;
    void this.#asking
      .join(id, () => this.#ask(id))
      .then((answer) => {
        if (answer && record && epoch === this.#epoch)
          storeAddress(record, answer.url, answer.expiresAt);
      });
  }

  /** A sign-out: nothing on its way is kept, and the given records lose their addresses. */
  forget(records: Iterable<PreparedTrack>): void {
    this.#epoch += 1;
    this.#asking.clear();
    for (const record of records) forgetAddress(record);
  }

  async #ask(id: string): Promise<SignedAddress | null> {
    const epoch = this.#epoch;
    let result;
    try {
      result = await this.#deps.api.getWebseedUrl(this.#deps.token(), id);
    } catch {
      // The request layer has logged it; a load without an address goes on to the swarm.
      return null;
    }
    if (epoch !== this.#epoch) return null;
    const signed = result.data?.signed_url;
    if (result.error || !signed) return null;
    // Looked up now, not when asked: a like or a play may have replaced the records meanwhile.
    for (const record of this.#deps.records(id))
      storeAddress(record, signed, result.data?.expires_at);
    return { url: signed, expiresAt: result.data?.expires_at };
  }
}
