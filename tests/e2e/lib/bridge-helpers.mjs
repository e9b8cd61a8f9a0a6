// Helpers for the page-bridge tests: loopback pages for "remote" origins, real clicks through
// the driver, frame switching and polling the recording default browser.

import { createServer } from 'node:http';

import { sleep } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Serves fixed pages on 127.0.0.1; `pages` maps a path to HTML. Resolves to {port, close}.
export async function servePages(pages) {
  const server = createServer((request, response) => {
    const body = pages[new URL(request.url, 'http://x').pathname];
    response.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(body ?? 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections(); // the web view's keep-alive connections
      }),
  };
}

// A real (trusted, user-gesture) primary click on the first element matching `css`.
export async function click(session, css) {
  const found = await session.cmd('POST', '/element', { using: 'css selector', value: css });
  await session.cmd('POST', `/element/${found[ELEMENT]}/click`, {});
}

// Runs `body` with the driver switched into the page's first frame.
export async function inFirstFrame(session, body) {
  await session.cmd('POST', '/frame', { id: 0 });
  try {
    return await body();
  } finally {
    await session.cmd('POST', '/frame/parent', {});
  }
}

// Waits until the recording browser holds `count` URLs (or the time is up); returns them.
export async function openedAfter(profile, count, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (profile.openedUrls().length < count && Date.now() < deadline) await sleep(50);
  return profile.openedUrls();
}
