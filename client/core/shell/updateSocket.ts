import {
  createReconnectingSocket,
  type ReconnectingSocketOptions,
  type SocketLike as BaseSocketLike,
} from '$core/api/reconnectingSocket';

export interface SocketLike extends BaseSocketLike {
  onmessage: ((event: MessageEvent) => void) | null;
}

export interface UpdateSocketOptions extends Pick<
  ReconnectingSocketOptions<SocketLike>,
  'url' | 'onAuthRejected'
> {
  onMessage: (text: string) => void;
  create?: (url: string) => SocketLike;
}

/** The read-only update socket: it reconnects until stopped and hands each message on as text. */
export function createUpdateSocket(options: UpdateSocketOptions) {
  const { start, retryNow, stop } = createReconnectingSocket<SocketLike>({
    url: options.url,
    onAuthRejected: options.onAuthRejected,
    create: options.create ?? ((url: string) => new WebSocket(url)),
    prepare: (ws) => {
      ws.onmessage = (event) => options.onMessage(String(event.data));
    },
    onOpen: () => console.log('WebSocket connection established'),
    onClose: (event) => console.log('WebSocket connection closed', event),
  });
  return { start, retryNow, stop };
}
