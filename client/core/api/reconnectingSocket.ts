export interface SocketLike {
  onopen: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  close(): void;
}

export interface ReconnectingSocketOptions<S extends SocketLike> {
  /** Read at every (re)connection, so a renewed access token is picked up. */
  url: () => string;
  create: (url: string) => S;
  /** Each new socket, before it opens: where its owner sets what the socket needs beyond reconnecting. */
  prepare?: (socket: S) => void;
  /** Told of each open and close, for an owner that reports them. */
  onOpen?: () => void;
  onClose?: (event: CloseEvent) => void;
  /**
   * The service closed the socket for a bad token (1008). Resolves true to reconnect (with whatever
   * token `url` then gives), false to stay closed because the session is gone.
   */
  onAuthRejected?: () => Promise<boolean>;
}

export const RETRY_DELAY_MS = 2000;
export const MAX_RETRIES = 5;
export const MAX_RETRY_DELAY_MS = 60_000;
const POLICY_VIOLATION = 1008;

/** The wait before the given attempt (1, 2, …): `first`, doubled at each attempt, at most `max`. */
export function growingDelay(attempt: number, first: number, max: number): number {
  return Math.min(first * 2 ** (attempt - 1), max);
}

/** The wait before the given retry: five quick ones, then doubling up to a minute. */
export function retryDelay(retry: number): number {
  if (retry <= MAX_RETRIES) return RETRY_DELAY_MS;
  return growingDelay(retry - MAX_RETRIES + 1, RETRY_DELAY_MS, MAX_RETRY_DELAY_MS);
}

/**
 * A socket to the service that comes back after a close: five times 2 s apart, then less and less
 * often (a long outage must not leave it closed for the rest of the run); an open resets the count.
 * A close for the token (1008) renews the token first. Only stop() ends it for good.
 */
export function createReconnectingSocket<S extends SocketLike>(
  options: ReconnectingSocketOptions<S>,
) {
  let socket: S | undefined;
  let retries = 0;
  let stopped = true;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;

  function retry(): void {
    retries += 1;
    if (retries === MAX_RETRIES + 1) {
      console.log('Max retries reached. Further attempts will be made less often.');
    }
    const delay = retryDelay(retries);
    console.log('Retrying connection in', delay / 1000, 'seconds...');
    retryTimer = setTimeout(open, delay);
  }

  async function renewAndRetry(ws: S): Promise<void> {
    let again = true;
    try {
      again = (await options.onAuthRejected?.()) ?? true;
    } catch (failure) {
      console.error('Token renewal for the socket failed:', failure);
    }
    if (stopped || socket !== ws) return;
    if (again) retry();
    else stopped = true;
  }

  function open(): void {
    retryTimer = undefined;
    const ws = options.create(options.url());
    socket = ws;
    let opened = false;
    options.prepare?.(ws);
    ws.onopen = () => {
      opened = true;
      options.onOpen?.();
    };
    ws.onclose = (event) => {
      options.onClose?.(event);
      // A socket closed on purpose, or replaced by a newer one, does not reconnect.
      if (stopped || socket !== ws) return;
      // Accepted and then closed for its token is no success: the count keeps growing.
      const rejected = event?.code === POLICY_VIOLATION;
      if (opened && !rejected) retries = 0;
      if (rejected) void renewAndRetry(ws);
      else retry();
    };
    ws.onerror = (event) => {
      console.error('WebSocket error:', event);
      ws.close();
    };
  }

  return {
    start(): void {
      if (!stopped) return;
      stopped = false;
      retries = 0;
      open();
    },
    /** Network back or page awake: a pending retry runs now instead of after its wait. */
    retryNow(): void {
      if (stopped || retryTimer === undefined) return;
      clearTimeout(retryTimer);
      open();
    },
    stop(): void {
      stopped = true;
      clearTimeout(retryTimer);
      retryTimer = undefined;
      const ws = socket;
      socket = undefined;
      ws?.close();
    },
    /** The socket of the moment (perhaps not open yet, or closed and waiting for its retry). */
    current(): S | undefined {
      return socket;
    },
  };
}
