// The loopback page server for the reference browser: the program's own sign-in page (the files of
// src/, with the service origin filled in as the build does), and a page that stores a session
// token the way a finished sign-in leaves it. Requests are timestamped for the seeding step.

import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const CONTENT_TYPES = new Map([
  ['.html', 'text/html; charset=utf-8'],
  ['.js', 'text/javascript; charset=utf-8'],
  ['.png', 'image/png'],
]);

// The build substitutes this placeholder when it embeds login.js.
const ORIGIN_PLACEHOLDER = '@QUILLMERE_SERVICE_ORIGIN@';

function seedPage(token) {
  return `<!DOCTYPE html><html><head><meta charset="UTF-8"><title>seed</title></head><body>
<script>
  localStorage.setItem('token', ${JSON.stringify(token)});
  fetch('/seeded?stored=' + encodeURIComponent(localStorage.getItem('token') !== null));
</script></body></html>`;
}

export function startReferencePages({ srcDir, serviceOrigin, token }) {
  const files = new Map();
  for (const name of ['index.html', 'login.js', 'logo.png']) {
    let body = readFileSync(path.join(srcDir, name));
    if (name === 'login.js') body = Buffer.from(body.toString('utf8').replaceAll(ORIGIN_PLACEHOLDER, serviceOrigin));
    files.set(`/${name}`, { body, type: CONTENT_TYPES.get(path.extname(name)) });
  }
  files.set('/seed.html', { body: Buffer.from(seedPage(token)), type: CONTENT_TYPES.get('.html') });
  // An empty page that is cross-origin isolated, so that its clock reads finer than 1 ms.
  files.set('/isolated.html', {
    body: Buffer.from('<!DOCTYPE html><html><head><meta charset="UTF-8"><title>isolated</title></head><body></body></html>'),
    type: CONTENT_TYPES.get('.html'),
    headers: { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' },
  });

  const hits = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    hits.push({ path: url.pathname, search: url.search, at: process.hrtime.bigint() });
    const file = files.get(url.pathname);
    if (file === undefined) {
      res.writeHead(url.pathname === '/seeded' ? 204 : 404, { 'Cache-Control': 'no-store' });
      res.end();
      return;
    }
    // no-store on both sides: every run fetches the page anew, as the program serves it anew.
    res.writeHead(200, {
      ...file.headers,
      'Content-Type': file.type,
      'Content-Length': file.body.length,
      'Cache-Control': 'no-store',
    });
    res.end(file.body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const base = `http://127.0.0.1:${server.address().port}`;
      resolve({
        base,
        hits,
        close: () => new Promise((done) => {
          server.close(() => done());
          server.closeAllConnections();
        }),
      });
    });
  });
}
