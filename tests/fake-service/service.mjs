// Stand-in for the online service on loopback: the desktop sign-in endpoint with the cross-origin
// rules a real deployment must have, the bridge page that receives the token, and the sign-up and
// password-reset pages.
//
//   node tests/fake-service/service.mjs [--port 5052] [--return-to <sign-in page address>] [--control]
//
// --return-to: where the bridge page's sign-out buttons send the window (default: the built-in
//   sign-in page; a development build uses http://localhost:8080/index.html).
// --control: enables the test-control endpoints under /__ (tests only):
//   POST /__control  {"login": entry | [entries], "cors": bool}
//       entries answer the next sign-in requests in order, one each; then the demo account rules
//       apply again. entry: {"status": 200, "body": <JSON value>, "raw": "<text sent as is>",
//       "delayMs": 0}
//   GET  /__requests  every request to the service so far (control requests excepted):
//       [{method, path, headers, bodyBase64}]
//   POST /__reset     forgets scripted answers and recorded requests; CORS allowed again
import crypto from 'node:crypto';
import { hasFlag, readOption, readPort, runMain, serveOnLoopback } from './loopback.mjs';

const DEMO_ACCOUNT = Object.freeze({
  email: 'demo@quillmere.test',
  password: 'demo-password',
  user: Object.freeze({ id: 1, name: 'Demo User', email: 'demo@quillmere.test' }),
});

// The sign-in page's origins: the built-in one and the development page server.
const ALLOWED_ORIGINS = new Set(['quillmere://localhost', 'http://localhost:8080']);
// Issued tokens carry a mark so that tests can search every output for one; to the client a
// token stays an opaque string.
const TOKEN_MARK = 'qmtok_';
const MAX_BODY_BYTES = 64 * 1024;
const PREFLIGHT_MAX_AGE_SECONDS = '600';

const state = { script: [], cors: true, requests: [] };

function reset() {
  state.script = [];
  state.cors = true;
  state.requests = [];
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(Object.assign(new Error('Request body too large'), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function sendJson(res, status, value, extraHeaders = {}) {
  const text = JSON.stringify(value);
  res.writeHead(status, {
    ...extraHeaders,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  });
  res.end(text);
}

function sendHtml(res, status, html) {
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Content-Length': Buffer.byteLength(html),
    'Cache-Control': 'no-store',
    // Keeps the token away from other sites and the page out of frames.
    'Referrer-Policy': 'no-referrer',
    'X-Frame-Options': 'DENY',
  });
  res.end(html);
}

// CORS headers for an allowed page origin; none at all for any other origin.
function corsHeaders(req) {
  const origin = req.headers.origin;
  const headers = { Vary: 'Origin' };
  if (state.cors && origin !== undefined && ALLOWED_ORIGINS.has(origin)) {
    headers['Access-Control-Allow-Origin'] = origin;
  }
  return headers;
}

function preflight(req, res) {
  const headers = corsHeaders(req);
  if (headers['Access-Control-Allow-Origin'] !== undefined) {
    headers['Access-Control-Allow-Methods'] = 'POST';
    headers['Access-Control-Allow-Headers'] = 'Content-Type';
    headers['Access-Control-Max-Age'] = PREFLIGHT_MAX_AGE_SECONDS;
  }
  res.writeHead(204, headers);
  res.end();
}

function demoAnswer(bodyBytes) {
  let request;
  try {
    request = JSON.parse(bodyBytes.toString('utf8'));
  } catch {
    request = null;
  }
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    return { status: 400, body: { success: false, error: 'Request body must be a JSON object' } };
  }
  if (request.email === DEMO_ACCOUNT.email && request.password === DEMO_ACCOUNT.password) {
    return {
      status: 200,
      body: { success: true, token: TOKEN_MARK + crypto.randomBytes(24).toString('base64url'), user: DEMO_ACCOUNT.user },
    };
  }
  return { status: 401, body: { success: false, error: 'Invalid email or password' } };
}

async function login(req, res, bodyBytes) {
  const cors = corsHeaders(req);
  const answer = state.script.length > 0 ? state.script.shift() : demoAnswer(bodyBytes);
  if (answer.delayMs > 0) {
    await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
  }
  const status = answer.status ?? 200;
  if (answer.raw !== undefined) {
    const text = String(answer.raw);
    res.writeHead(status, {
      ...cors,
      'Content-Type': 'text/plain; charset=utf-8',
      'Content-Length': Buffer.byteLength(text),
    });
    res.end(text);
    return;
  }
  sendJson(res, status, Object.hasOwn(answer, 'body') ? answer.body : {}, cors);
}

async function control(req, res, bodyBytes) {
  let update;
  try {
    update = JSON.parse(bodyBytes.toString('utf8'));
  } catch {
    sendJson(res, 400, { error: 'control body must be JSON' });
    return;
  }
  if (update.login !== undefined) {
    state.script.push(...(Array.isArray(update.login) ? update.login : [update.login]));
  }
  if (update.cors !== undefined) state.cors = Boolean(update.cors);
  sendJson(res, 200, { scripted: state.script.length, cors: state.cors });
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// A string literal that is safe inside an inline script element.
function scriptString(text) {
  return JSON.stringify(text).replace(/</g, '\\u003c');
}

function page(title, bodyHtml) {
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>${escapeHtml(title)} - Quillmere service (local stand-in)</title>
<style>
  body { font-family: sans-serif; background: #0f172a; color: #f1f5f9; margin: 0; padding: 48px; }
  main { max-width: 560px; margin: 0 auto; background: #1e293b; border: 1px solid #334155;
         border-radius: 16px; padding: 32px; }
  h1 { color: #10B981; font-size: 24px; margin-top: 0; }
  p, dd { color: #cbd5e1; }
  dt { color: #94a3b8; font-size: 13px; margin-top: 12px; }
  dd { margin: 2px 0 0; }
  button { background: #10B981; color: white; border: none; border-radius: 8px; padding: 12px 16px;
           font-size: 15px; cursor: pointer; margin: 16px 8px 0 0; }
  button:disabled { background: #334155; cursor: not-allowed; }
  .note { color: #fca5a5; }
  code { color: #f1f5f9; }
</style>
</head>
<body>
<main>
${bodyHtml}
</main>
</body>
</html>
`;
}

function bridgePage(returnTo) {
  const user = DEMO_ACCOUNT.user;
  const signOutPage = scriptString(returnTo);
  const signOutWithQuery = scriptString(returnTo + '?logout=1');
  return page(
    'Dashboard',
    `<h1 id="status">Not signed in</h1>
<p id="detail">No session token arrived with this address.</p>
<dl id="account" hidden>
  <dt>Name</dt><dd>${escapeHtml(user.name)}</dd>
  <dt>E-mail</dt><dd>${escapeHtml(user.email)}</dd>
  <dt>Session</dt><dd id="session"></dd>
</dl>
<button id="sign-out-host" type="button">Sign out (host flag)</button>
<button id="sign-out-query" type="button">Sign out (address)</button>
<p id="bridge-note" class="note" hidden>This page is not running in the Quillmere window: the host
flag sign-out needs the window's host bridge, and the sign-in page address is the window's own.</p>
<p id="sign-out-error" class="note" hidden></p>
<script>
  'use strict';
  const signOutPage = ${signOutPage};
  const signOutWithQuery = ${signOutWithQuery};

  // The token arrives in the fragment; take it and remove it from the address at once.
  const params = new URLSearchParams(location.hash.slice(1));
  const token = params.get('token');
  history.replaceState(null, '', location.pathname + location.search);
  if (token) {
    document.getElementById('status').textContent = 'Signed in';
    document.getElementById('detail').textContent = 'Welcome back. This is the local stand-in dashboard.';
    // Only the length is shown: the token itself is a secret.
    document.getElementById('session').textContent = 'token received (' + token.length + ' characters)';
    document.getElementById('account').hidden = false;
  }

  const bridge = window.qmBridge;
  const hasInvoke = bridge !== null && typeof bridge === 'object' && bridge.core !== null &&
      typeof bridge.core === 'object' && typeof bridge.core.invoke === 'function';
  const hostButton = document.getElementById('sign-out-host');
  if (!hasInvoke) {
    hostButton.disabled = true;
    document.getElementById('bridge-note').hidden = false;
  }
  hostButton.addEventListener('click', async () => {
    try {
      await bridge.core.invoke('handle_logout', {});
      location.assign(signOutPage);
    } catch (error) {
      const box = document.getElementById('sign-out-error');
      box.textContent = 'Sign-out through the host failed: ' + String(error);
      box.hidden = false;
    }
  });
  document.getElementById('sign-out-query').addEventListener('click', () => {
    location.assign(signOutWithQuery);
  });
</script>`,
  );
}

const SIMPLE_PAGES = new Map([
  [
    '/auth/register',
    page(
      'Sign up',
      `<h1>Create your account</h1>
<p>Sign-up is not available on the local stand-in service. Use the demo account:
<code>${escapeHtml(DEMO_ACCOUNT.email)}</code> / <code>${escapeHtml(DEMO_ACCOUNT.password)}</code>.</p>`,
    ),
  ],
  [
    '/auth/forgot-password',
    page(
      'Reset password',
      `<h1>Reset your password</h1>
<p>Password reset is not available on the local stand-in service. The demo account's password is
<code>${escapeHtml(DEMO_ACCOUNT.password)}</code>.</p>`,
    ),
  ],
]);

function record(req, bodyBytes) {
  state.requests.push({
    method: req.method,
    path: req.url,
    headers: { ...req.headers },
    bodyBase64: bodyBytes.toString('base64'),
  });
}

async function main() {
  const port = readPort(5052);
  const returnTo = readOption('return-to', 'quillmere://localhost/index.html');
  const controlEnabled = hasFlag('control');

  await serveOnLoopback('stand-in service', port, async (req, res) => {
    const pathname = new URL(req.url, 'http://localhost').pathname;
    let bodyBytes;
    try {
      bodyBytes = await readBody(req);
    } catch (error) {
      sendJson(res, error.status ?? 400, { success: false, error: error.message });
      return;
    }

    if (controlEnabled && pathname.startsWith('/__')) {
      if (req.method === 'POST' && pathname === '/__control') return control(req, res, bodyBytes);
      if (req.method === 'GET' && pathname === '/__requests') return sendJson(res, 200, state.requests);
      if (req.method === 'POST' && pathname === '/__reset') {
        reset();
        return sendJson(res, 200, { reset: true });
      }
      return sendJson(res, 404, { error: 'unknown control endpoint' });
    }

    record(req, bodyBytes);
    if (pathname === '/auth/desktop/login') {
      if (req.method === 'OPTIONS') return preflight(req, res);
      if (req.method === 'POST') return login(req, res, bodyBytes);
      res.setHeader('Allow', 'POST, OPTIONS');
      return sendJson(res, 405, { success: false, error: 'Method not allowed' });
    }
    if (req.method === 'GET' && pathname === '/auth/bridge') return sendHtml(res, 200, bridgePage(returnTo));
    if (req.method === 'GET' && SIMPLE_PAGES.has(pathname)) return sendHtml(res, 200, SIMPLE_PAGES.get(pathname));
    return sendHtml(res, 404, page('Not found', '<h1>Not found</h1>'));
  });
}

runMain(main);
