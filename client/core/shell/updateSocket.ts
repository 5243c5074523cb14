export interface SocketLike {
  onopen: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  close(): void;
}

export interface UpdateSocketOptions {
  /** Read at every (re)connection, so a renewed access token is picked up. */
  url: () => string;
  onMessage: (text: string) => void;
  create?: (url: string) => SocketLike;
}

export const RETRY_DELAY_MS = 2000;
export const MAX_RETRIES = 5;

/** The read-only update socket with its reconnection rule: five retries, 2 s apart, reset on open. */
export function createUpdateSocket(options: UpdateSocketOptions) {
  const create = options.create ?? ((url: string) => new WebSocket(url));
  let socket: SocketLike | undefined;
  let retries = 0;
  let stopped = true;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;

  function open(): void {
    const ws = create(options.url());
    socket = ws;
    ws.onopen = () => {
      console.log('WebSocket connection established');
      retries = 0;
    };
    ws.onmessage = (event) => options.onMessage(String(event.data));
    ws.onclose = (event) => {
      console.log('WebSocket connection closed', event);
      // A socket closed on purpose, or replaced by a newer one, does not reconnect.
      if (stopped || socket !== ws) return;
      if (retries < MAX_RETRIES) {
        retries += 1;
        console.log('Retrying connection in', RETRY_DELAY_MS / 1000, 'seconds...');
        retryTimer = setTimeout(open, RETRY_DELAY_MS);
      } else {
        console.log('Max retries reached. No further attempts will be made.');
      }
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
    stop(): void {
      stopped = true;
      clearTimeout(retryTimer);
      const ws = socket;
      socket = undefined;
      ws?.close();
    },
  };
}
