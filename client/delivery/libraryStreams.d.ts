// Stream modules the torrent library is built on, used by tests that wire a connection the way the
// library does. Only what those tests touch.
declare module 'speed-limiter' {
  import type { Transform } from 'node:stream';

  export class ThrottleGroup {
    constructor(options: { rate: number; enabled: boolean });
    throttles: unknown[];
    throttle(): Transform;
  }
}

declare module 'readable-stream' {
  export { Duplex, Transform } from 'node:stream';
}
