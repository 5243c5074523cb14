/**
 * When an audio element knows how long its track is. WebKitGTK can report a length of 0 with an
 * MP3's metadata (and up to "canplay") and learn the real one a moment later, sometimes without a
 * further "durationchange"; a seek made before then is clamped to 0.
 */

/** Events after any of which the element may first know its length. */
export const LENGTH_EVENTS = [
  'loadedmetadata',
  'durationchange',
  'canplay',
  'canplaythrough',
  'progress',
  'seeked',
  'timeupdate',
] as const;

/** How long an element that has its metadata but no length is looked at again, and how often. */
export const LENGTH_WAIT_MS = 2000;
export const LENGTH_POLL_MS = 100;

const HAVE_METADATA = 1;

/** The element's length in seconds, or null while it does not know one. */
export function knownLength(element: Pick<HTMLMediaElement, 'duration'>): number | null {
  const duration = element.duration;
  return Number.isFinite(duration) && duration > 0 ? duration : null;
}

/**
 * Calls `found` once with the element's length as soon as it knows one: at once, after one of the
 * events above, or by looking again every LENGTH_POLL_MS for LENGTH_WAIT_MS once the metadata is
 * in (the length learnt without an event). After that only the events are listened to. Returns the
 * cancel.
 */
export function whenLengthKnown(
  element: HTMLMediaElement,
  found: (length: number) => void,
): () => void {
  const controller = new AbortController();
  let poll: ReturnType<typeof setInterval> | null = null;
  let looks = 0;
  const stop = () => {
    controller.abort();
    if (poll) clearInterval(poll);
    poll = null;
  };
  const look = () => {
    const length = knownLength(element);
    if (length !== null) {
      stop();
      found(length);
      return true;
    }
    if (!poll && looks === 0 && element.readyState >= HAVE_METADATA) {
      poll = setInterval(() => {
        looks += 1;
        if (!look() && looks * LENGTH_POLL_MS >= LENGTH_WAIT_MS && poll) {
          clearInterval(poll);
          poll = null;
        }
      }, LENGTH_POLL_MS);
    }
    return false;
  };
  if (look()) return stop;
  for (const type of LENGTH_EVENTS) {
    element.addEventListener(type, look, { signal: controller.signal });
  }
  return stop;
}
