/**
 * How far the element's time may run ahead of the clock between two looks and still count as
 * played: reports come four times a second or more, so anything further is a jump nobody heard.
 */
const SLACK_S = 0.25;
const RATE_SLACK = 1.5;

/**
 * Counts the seconds a track was actually heard: the element's own progress while it plays, not
 * ticks of a clock. A pause keeps the part of a second already played, a seek or a restart at 0
 * adds nothing, and an element that plays without telling ("playing" never comes after a seek in
 * the desktop engine) is counted all the same. The count is published at every
 * report of the element and once a period, for the heartbeat to read.
 */
export function createListeningTimer(
  setListeningTime: (seconds: number) => void,
  periodMs: number,
  now: () => number = () => Date.now(),
) {
  let element: HTMLMediaElement | null = null;
  let detach: AbortController | null = null;
  /** Where the element stood, and when, at the last look while it played. */
  let mark: { position: number; at: number } | null = null;
  let total = 0;
  let timer: ReturnType<typeof setInterval> | undefined;

  const publish = () => setListeningTime(Math.round(total * 1000) / 1000);

  function take(): void {
    if (!element || !mark) return;
    const position = element.currentTime;
    const at = now();
    const played = position - mark.position;
    const elapsed = (at - mark.at) / 1000;
    if (played > 0 && played <= elapsed * RATE_SLACK + SLACK_S) total += played;
    mark = { position, at };
  }

  function follow(): void {
    if (!element || element.paused) return;
    if (!mark) mark = { position: element.currentTime, at: now() };
    if (timer === undefined)
      timer = setInterval(() => {
        take();
        publish();
      }, periodMs);
  }

  function halt(): void {
    take();
    mark = null;
    clearInterval(timer);
    timer = undefined;
    publish();
  }

  return {
    /** Counts what `next` plays from now on; what the previous element played stays counted. */
    attach(next: HTMLMediaElement | null): void {
      halt();
      detach?.abort();
      element = next;
      detach = null;
      if (!next) return;
      detach = new AbortController();
      const options = { signal: detach.signal };
      next.addEventListener('play', follow, options);
      next.addEventListener('playing', follow, options);
      next.addEventListener(
        'timeupdate',
        () => {
          if (next.paused) return halt();
          take();
          follow();
          publish();
        },
        options,
      );
      next.addEventListener('pause', halt, options);
      // Not when the track has already been started over by a listener before this one.
      next.addEventListener('ended', () => next.paused && halt(), options);
      // The element has moved already when "seeking" comes: the stretch since the last look is
      // given up (a quarter of a second at most) rather than counted as the jump.
      next.addEventListener(
        'seeking',
        () => {
          mark = null;
        },
        options,
      );
      next.addEventListener(
        'seeked',
        () => {
          mark = null;
          follow();
        },
        options,
      );
      follow();
    },
    /** Before the player moves the element itself: what was played up to here counts. */
    beforeJump(): void {
      take();
      mark = null;
    },
    /** Seconds heard so far, up to this moment. */
    read(): number {
      take();
      publish();
      return Math.round(total * 1000) / 1000;
    },
    /** A new track starts from zero. */
    reset(): void {
      take();
      total = 0;
      if (mark) mark = { position: element?.currentTime ?? 0, at: now() };
      publish();
    },
    stop(): void {
      halt();
    },
    get running(): boolean {
      return timer !== undefined;
    },
  };
}

export type ListeningTimer = ReturnType<typeof createListeningTimer>;
