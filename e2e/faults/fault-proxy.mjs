// A proxy in front of the reference service that answers badly on purpose. It listens on LISTEN_PORT
// (the client's configured address) and forwards to SERVICE_PORT; WebSocket upgrades pass through.
// POST /__fault {mode, match} sets what happens to requests whose path matches `match` (a regular
// expression): "pass", "slow" (5 s before forwarding), "reset" (the connection is cut half way
// through the answer's body) or "error" (500 with a JSON detail, the service never sees it).
import http from 'node:http';
import net from 'node:net';

const listenPort = Number(process.env.LISTEN_PORT ?? 17800);
const servicePort = Number(process.env.SERVICE_PORT ?? 17801);
let fault = { mode: 'pass', match: '^$' };

function forward(req, res, body) {
  const upstream = http.request(
    {
      host: '127.0.0.1',
      port: servicePort,
      method: req.method,
      path: req.url,
      headers: req.headers,
    },
    (answer) => {
      if (fault.mode === 'reset' && new RegExp(fault.match).test(req.url)) {
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () => {
          const whole = Buffer.concat(chunks);
          const headers = { ...answer.headers, 'content-length': String(whole.length) };
          delete headers['transfer-encoding'];
          res.writeHead(answer.statusCode, headers);
          res.write(whole.subarray(0, Math.floor(whole.length / 2)));
          setTimeout(() => res.socket?.destroy(), 50);
        });
        return;
      }
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    },
  );
  upstream.on('error', () => res.socket?.destroy());
  upstream.end(body);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.url === '/__fault' && req.method === 'POST') {
      fault = JSON.parse(body.toString());
      res.writeHead(204).end();
      return;
    }
    const hit = new RegExp(fault.match).test(req.url);
    if (hit && fault.mode === 'error') {
      const origin = req.headers.origin;
      res.writeHead(500, {
        'content-type': 'application/json',
        ...(origin
          ? { 'access-control-allow-origin': origin, 'access-control-allow-credentials': 'true' }
          : {}),
      });
      res.end(JSON.stringify({ detail: 'Internal server error' }));
      return;
    }
    if (hit && fault.mode === 'slow') setTimeout(() => forward(req, res, body), 5000);
    else forward(req, res, body);
  });
});

server.on('upgrade', (req, socket, head) => {
  const upstream = net.connect(servicePort, '127.0.0.1', () => {
    const lines = [`${req.method} ${req.url} HTTP/${req.httpVersion}`];
    for (let i = 0; i < req.rawHeaders.length; i += 2)
      lines.push(`${req.rawHeaders[i]}: ${req.rawHeaders[i + 1]}`);
    upstream.write(lines.join('\r\n') + '\r\n\r\n');
    upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  upstream.on('error', () => socket.destroy());
  socket.on('error', () => upstream.destroy());
});

// The port may still be held for a while by the end of an earlier connection that was given it
// (TIME_WAIT lasts 60 s): that is waited out.
const giveUp = Date.now() + 75_000;
server.on('error', (error) => {
  if (error.code !== 'EADDRINUSE' || Date.now() > giveUp) throw error;
  setTimeout(() => server.listen(listenPort, '127.0.0.1'), 250);
});
server.on('listening', () => console.log(`fault proxy on ${listenPort} -> ${servicePort}`));
server.listen(listenPort, '127.0.0.1');
