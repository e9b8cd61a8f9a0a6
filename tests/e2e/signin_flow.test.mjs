// The whole sign-in flow in the real window against the stand-in service: sign in, hand-over,
// a restart that hands over again, and sign-out by each of the two signals.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, TOKEN_MARK, ensureDisplay, launchWithDriver, makeProfile, sleep, waitForWindow } from './lib/harness.mjs';
import { SERVICE, startService } from './lib/service.mjs';

const SIGN_IN_PAGE = 'quillmere://localhost/index.html';
const DASHBOARD = `${SERVICE}/auth/bridge?desktop_client=1`;
const DEMO = { email: 'demo@quillmere.test', password: 'demo-password' };

let service;
before(async () => {
  await ensureDisplay();
  service = await startService();
});
after(() => service?.stop());

async function element(session, css) {
  const found = await session.cmd('POST', '/element', { using: 'css selector', value: css });
  return Object.values(found)[0];
}

async function type(session, css, text) {
  const id = await element(session, css);
  await session.cmd('POST', `/element/${id}/clear`, {});
  await session.cmd('POST', `/element/${id}/value`, { text });
}

async function click(session, css) {
  await session.cmd('POST', `/element/${await element(session, css)}/click`, {});
}

async function signIn(session, { email, password }) {
  await type(session, '#email', email);
  await type(session, '#password', password);
  await click(session, '#login-btn');
}

// The dashboard shows "Signed in" once its script has taken the token from the address.
async function waitForDashboard(session) {
  await session.waitForUrl((url) => url.startsWith(DASHBOARD), 15000);
  await session.waitFor('return document.getElementById("status")?.textContent === "Signed in"');
}

async function waitForForm(session) {
  await session.waitForUrl((url) => url === SIGN_IN_PAGE, 15000);
  await session.waitFor('return document.readyState === "complete"');
  // Give the page's load-time check its chance to hand over; it must not.
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await session.url(), SIGN_IN_PAGE);
}

function assertTokenNeverPrinted(app, token) {
  assert.ok(token && token.length >= 16, 'the service issued a token');
  assert.ok(!app.stdout().includes(token), 'token on standard output');
  assert.ok(!app.stderr().includes(token), 'token on standard error');
}

async function issuedToken() {
  const requests = await service.requests();
  const bridge = requests.filter((r) => r.path.startsWith('/auth/bridge'));
  assert.ok(bridge.length > 0, 'the bridge page was requested');
  // The fragment never reaches the server: only the path and the marker arrive.
  for (const r of bridge) assert.equal(r.path, '/auth/bridge?desktop_client=1');
  return requests;
}

test('sign in, hand over, restart hands over again, then each sign-out signal forgets the session', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());

  // First start: the form; sign in against the service, which issues a known token.
  const token = `${TOKEN_MARK}e2e-${randomBytes(12).toString('hex')}`;
  await service.control({ login: { status: 200, body: { success: true, token } } });
  let app = await launchWithDriver(profile);
  await waitForForm(app.session);
  await signIn(app.session, DEMO);
  await waitForDashboard(app.session);
  const requests = await issuedToken();
  const login = requests.find((r) => r.method === 'POST' && r.path === '/auth/desktop/login');
  assert.equal(Buffer.from(login.bodyBase64, 'base64').toString('utf8'), JSON.stringify(DEMO));
  assert.equal(login.headers.origin, 'quillmere://localhost');
  const preflight = requests.find((r) => r.method === 'OPTIONS');
  assert.equal(preflight?.headers['access-control-request-method'], 'POST');
  // The page's console reaches the collected output, so the search for the token covers it too.
  assert.match(app.stderr(), /CONSOLE LOG Redirecting to bridge:/);
  await app.close();
  assertTokenNeverPrinted(app, token);

  // Second start: the stored token is handed over without the form.
  await service.reset();
  app = await launchWithDriver(profile);
  await waitForDashboard(app.session);
  assert.equal(await app.session.execute('return document.getElementById("session").textContent.includes(String(arguments[0].length))', [token]), true);
  assert.equal((await service.requests()).filter((r) => r.path === '/auth/desktop/login').length, 0);

  // Sign-out through the host command: back to the form, the flag consumed by the page.
  await click(app.session, '#sign-out-host');
  await waitForForm(app.session);
  assert.equal(existsSync(profile.flagPath), false, 'the sign-in page consumed the flag');
  assert.match(app.stdout(), /Logout flag created at: ".*\/\.qmere_logout"\n/);
  assert.match(app.stdout(), /Logout flag detected and cleared\n/);
  await app.close();
  assertTokenNeverPrinted(app, token);

  // Third start: the session is gone; sign in again, then sign out through the address.
  app = await launchWithDriver(profile);
  await waitForForm(app.session);
  await signIn(app.session, DEMO);
  await waitForDashboard(app.session);
  await click(app.session, '#sign-out-query');
  await waitForForm(app.session); // the query is removed from the address
  await app.close();

  // Fourth start: still signed out.
  app = await launchWithDriver(profile);
  try {
    await waitForForm(app.session);
    const tokens = (await service.requests())
      .filter((r) => r.method === 'POST' && r.path === '/auth/desktop/login');
    assert.equal(tokens.length, 1);
  } finally {
    await app.close();
  }
});

test('a refused sign-in shows the service error and stores nothing', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  const app = await launchWithDriver(profile);
  try {
    await signIn(app.session, { email: DEMO.email, password: 'wrong' });
    await app.session.waitFor('return document.getElementById("error-message").classList.contains("show")');
    assert.equal(
      await app.session.execute('return document.getElementById("error-message").textContent'),
      'Invalid email or password',
    );
    assert.equal(await app.session.execute('return localStorage.getItem("token")'), null);
    assert.equal(await app.session.execute('return document.getElementById("login-btn").disabled'), false);
  } finally {
    await app.close();
  }
});

test('the sign-in page looks as reviewed', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  const app = await launchWithDriver(profile);
  try {
    await waitForForm(app.session);
    // Logo decoded and fonts loaded, then a moment for the frame to reach the screen.
    await app.session.waitFor(
      'return document.fonts.status === "loaded" && document.images[0].complete && document.images[0].naturalWidth > 0',
    );
    await new Promise((r) => setTimeout(r, 500));
    // What the user sees: the window's pixels on the X server, less the menu bar above the page.
    const shot = path.join(profile.dir, 'signin.png');
    const windowId = await waitForWindow();
    const grabbed = spawnSync(
      'sh',
      ['-c', 'import -window "$1" png:- | convert - -gravity South -crop 1280x800+0+0 +repage "$2"', 'sh', windowId, shot],
      { encoding: 'utf8', env: process.env },
    );
    assert.equal(grabbed.status, 0, grabbed.stderr);
    const reference = path.join(ROOT, 'tests/e2e/reference/signin.png');
    if (process.env.UPDATE_REFERENCE) copyFileSync(shot, reference);
    // Pixels that differ by more than a small colour distance (font hinting and gradient dithering
    // vary a little); a changed layout or palette moves many thousands.
    const result = spawnSync('compare', ['-metric', 'AE', '-fuzz', '8%', shot, reference, 'null:'], {
      encoding: 'utf8',
    });
    const differing = Number(result.stderr.trim().split(/\s/)[0]);
    assert.ok(Number.isFinite(differing), `compare failed: ${result.stderr}`);
    assert.ok(differing < 2000, `${differing} pixels differ from the reference`);
  } finally {
    await app.close();
  }
});

test('a stored session survives the program being killed two seconds after the hand-over', async (t) => {
  const profile = makeProfile();
  t.after(() => profile.remove());
  await service.reset();
  let app = await launchWithDriver(profile);
  try {
    await waitForForm(app.session);
    await signIn(app.session, DEMO);
    await waitForDashboard(app.session);
    await sleep(2000);
    process.kill(app.appPid(), 'SIGKILL');
  } finally {
    await app.close();
  }
  app = await launchWithDriver(profile);
  try {
    await waitForDashboard(app.session);
  } finally {
    await app.close();
  }
});

describe('a failing service', () => {
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await launchWithDriver(profile);
    await waitForForm(app.session);
  });
  after(async () => {
    await app?.close();
    profile?.remove();
  });

  const down = async () => {
    await service.stop();
    return async () => {
      service = await startService();
    };
  };
  const script = (settings) => async () => {
    await service.reset();
    await service.control(settings);
    return async () => service.reset();
  };
  // What goes wrong, and the message the form then shows (null: whatever the web view reports).
  const cases = [
    ['is down', down, null],
    ['refuses the page through CORS', script({ cors: false }), null],
    ['answers garbage', script({ login: { status: 200, raw: 'certainly not JSON' } }), null],
    ['answers an error page', script({ login: { status: 502, raw: '<html>Bad gateway</html>' } }), null],
    ['accepts without a token', script({ login: { status: 200, body: { success: true } } }), 'Login failed'],
    ['answers slowly, then refuses', script({ login: { status: 401, delayMs: 2500, body: { success: false, error: 'Try later' } } }), 'Try later'],
  ];
  for (const [what, breakService, message] of cases) {
    test(`when the service ${what}, the form shows why, stays usable and stores nothing`, async () => {
      const restore = await breakService();
      try {
        const { session } = app;
        await signIn(session, DEMO);
        if (what.includes('slowly')) {
          assert.equal(await session.execute('return document.getElementById("login-btn").disabled'), true, 'busy while waiting');
        }
        await session.waitFor('return document.getElementById("error-message").classList.contains("show")', 10000);
        const shown = await session.execute('return document.getElementById("error-message").textContent');
        if (message === null) assert.ok(shown.trim().length > 0, 'a message is shown');
        else assert.equal(shown, message);
        assert.equal(await session.url(), SIGN_IN_PAGE);
        assert.equal(await session.execute('return localStorage.getItem("token")'), null);
        assert.equal(await session.execute('return document.getElementById("login-btn").disabled'), false);
        assert.equal(await session.execute('return document.getElementById("email").value'), DEMO.email);
      } finally {
        await restore();
      }
    });
  }

  test('after all that, the same form signs in', async () => {
    await signIn(app.session, DEMO);
    await waitForDashboard(app.session);
  });
});
