// Shared plumbing of the two local servers: loopback-only listening, option parsing, clean stop.
import http from 'node:http';

// "localhost" may resolve to either address in the browsers, so both are served. A machine without
// IPv6 loopback simply gets the IPv4 one.
const ADDRESSES = [
  { host: '127.0.0.1', required: true },
  { host: '::1', required: false },
];
const MISSING_ADDRESS_CODES = new Set(['EADDRNOTAVAIL', 'EAFNOSUPPORT', 'EINVAL']);

export function readOption(name, fallback) {
  const args = process.argv.slice(2);
  const at = args.indexOf(`--${name}`);
  if (at === -1) return fallback;
  const value = args[at + 1];
  if (value === undefined || value.startsWith('--')) {
    throw new Error(`--${name} needs a value`);
  }
  return value;
}

export function hasFlag(name) {
  return process.argv.slice(2).includes(`--${name}`);
}

export function readPort(fallback) {
  const text = readOption('port', String(fallback));
  const port = Number(text);
  if (!/^[0-9]+$/.test(text) || port < 1 || port > 65535) {
    throw new Error(`--port must be a number from 1 to 65535, got "${text}"`);
  }
  return port;
}

function listenOne(server, host, port) {
  return new Promise((resolve, reject) => {
    const onError = (error) => reject(error);
    server.once('error', onError);
    server.listen({ host, port, ipv6Only: host === '::1' }, () => {
      server.off('error', onError);
      resolve();
    });
  });
}

// Serves `handler` on every loopback address; resolves once listening, with a stop function.
export async function serveOnLoopback(name, port, handler) {
  const servers = [];
  for (const { host, required } of ADDRESSES) {
    const server = http.createServer(handler);
    try {
      await listenOne(server, host, port);
      servers.push(server);
    } catch (error) {
      if (required || !MISSING_ADDRESS_CODES.has(error.code)) {
        for (const s of servers) s.close();
        throw error;
      }
    }
  }

  const stop = () =>
    Promise.all(
      servers.map(
        (server) =>
          new Promise((resolve) => {
            server.close(() => resolve());
            server.closeAllConnections();
          }),
      ),
    );

  let stopping = false;
  for (const signal of ['SIGTERM', 'SIGINT']) {
    process.on(signal, () => {
      if (stopping) return;
      stopping = true;
      stop().then(() => process.exit(0));
    });
  }

  // Tests wait for this line before they start.
  console.log(`${name} listening on http://localhost:${port}`);
  return stop;
}

export function runMain(main) {
  main().catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
}
