// Development page server: serves the front end folder (src/) as it is on loopback port 8080, the
// address a development build's window and the browser tests load the sign-in page from.
//
//   node tests/fake-service/dev-server.mjs [--port 8080] [--root <folder>]
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readOption, readPort, runMain, serveOnLoopback } from './loopback.mjs';

const DEFAULT_ROOT = fileURLToPath(new URL('../../src/', import.meta.url));

const CONTENT_TYPES = new Map([
  ['.html', 'text/html; charset=utf-8'],
  ['.js', 'text/javascript; charset=utf-8'],
  ['.mjs', 'text/javascript; charset=utf-8'],
  ['.css', 'text/css; charset=utf-8'],
  ['.json', 'application/json; charset=utf-8'],
  ['.png', 'image/png'],
  ['.svg', 'image/svg+xml'],
  ['.ico', 'image/x-icon'],
]);

function send(res, status, text) {
  res.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
  });
  res.end(text);
}

// Maps a request path to a file strictly inside root, or null when it names none.
async function resolveFile(root, requestUrl) {
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(requestUrl, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (pathname.includes('\0')) return null;
  if (pathname.endsWith('/')) pathname += 'index.html';

  const candidate = path.resolve(root, '.' + pathname);
  if (!candidate.startsWith(root + path.sep)) return null;
  try {
    // A symbolic link must not lead out of the folder either.
    const real = await fs.realpath(candidate);
    if (!real.startsWith(root + path.sep)) return null;
    const stat = await fs.stat(real);
    return stat.isFile() ? real : null;
  } catch {
    return null;
  }
}

async function main() {
  const port = readPort(8080);
  const root = await fs.realpath(path.resolve(readOption('root', DEFAULT_ROOT)));

  await serveOnLoopback('dev page server', port, async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      send(res, 405, 'Method not allowed\n');
      return;
    }
    const file = await resolveFile(root, req.url);
    if (file === null) {
      send(res, 404, 'Not found\n');
      return;
    }
    let body;
    try {
      body = await fs.readFile(file);
    } catch {
      send(res, 404, 'Not found\n');
      return;
    }
    res.writeHead(200, {
      'Content-Type': CONTENT_TYPES.get(path.extname(file).toLowerCase()) ?? 'application/octet-stream',
      'Content-Length': body.length,
      // Edits to the page show on the next reload.
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
}

runMain(main);
