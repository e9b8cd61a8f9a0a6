// Signing in: the request the page sends, the acceptance rule, the texts shown on refusal, the
// signing-in state and the token's way into the bridge address.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { BRIDGE_ADDRESS, Environment, PAGE_ORIGIN, PAGE_URL, SERVICE } from './harness.mjs';

const env = new Environment();
before(() => env.start());
after(() => env.stop());

const LOGIN_PATH = '/auth/desktop/login';

function loginRequests(requests) {
  return requests.filter((r) => r.path === LOGIN_PATH);
}

test('the demo account signs in and lands on the bridge page', async () => {
  const session = await env.open();
  await session.goto();
  await session.signIn('demo@quillmere.test', 'demo-password');
  const url = await session.waitForHandOver();
  const token = new URL(url).hash.slice('#token='.length);
  session.addSecret(token);
  assert.match(token, /^[A-Za-z0-9_-]{20,}$/);
  assert.equal(url, `${BRIDGE_ADDRESS}#token=${token}`);
  await session.page.waitForSelector('text=Signed in');
  assert.ok(session.consoleTexts('log').includes(`Redirecting to bridge: ${BRIDGE_ADDRESS}`));
  assert.equal(await session.storageFromSecondPage(), token);
  await session.close();
});

test('the sign-in request: trimmed e-mail, password as typed, one header, no credentials', async () => {
  const session = await env.open();
  // A cookie of the service's host must not travel with the request.
  await session.context.addCookies([{ name: 'sid', value: 'cookie-value', url: SERVICE }]);
  await env.control({ login: { status: 401, body: { success: false, error: 'Invalid email or password' } } });
  await session.goto();
  // The e-mail field already drops ASCII spaces; as a text field it shows the script's own trim.
  await session.page.evaluate(() => (document.getElementById('email').type = 'text'));
  const password = '  pa"ss\\wörd\t😀 ';
  await session.signIn(' \u00a0user@example.com\t ', password);
  await session.page.waitForSelector('#error-message.show');

  const [preflight, post, ...rest] = loginRequests(await env.requests());
  assert.deepEqual(rest, []);
  assert.equal(preflight.method, 'OPTIONS');
  assert.equal(preflight.headers.origin, PAGE_ORIGIN);
  assert.equal(preflight.headers['access-control-request-method'], 'POST');
  // The only header of the page's own that is not always allowed.
  assert.equal(preflight.headers['access-control-request-headers'], 'content-type');

  assert.equal(post.method, 'POST');
  assert.equal(post.headers.origin, PAGE_ORIGIN);
  assert.equal(post.headers['content-type'], 'application/json');
  assert.equal(post.headers.cookie, undefined);
  assert.equal(post.headers.authorization, undefined);
  const expected = Buffer.from(`{"email":"user@example.com","password":${JSON.stringify(password)}}`, 'utf8');
  assert.deepEqual(post.body, expected);
  assert.equal(await session.page.textContent('#error-message'), 'Invalid email or password');
  await session.close();
});

describe('the acceptance rule', () => {
  // text: the exact text shown; browserText: a message of the browser's own is shown.
  const cases = [
    { name: '200, success true', answer: { status: 200, body: { success: true, token: 'tok-200' } }, accepted: true },
    { name: '299, success true', answer: { status: 299, body: { success: true, token: 'tok-299' } }, accepted: true },
    { name: '200, success false, error', answer: { status: 200, body: { success: false, error: 'Account locked' } }, text: 'Account locked' },
    { name: '200, success false, no error', answer: { status: 200, body: { success: false } }, text: 'Login failed' },
    { name: '200, success missing', answer: { status: 200, body: { token: 'tok-missing' } }, text: 'Login failed' },
    { name: '401, success true', answer: { status: 401, body: { success: true, token: 'tok-401' } }, text: 'Login failed' },
    { name: '300, success true', answer: { status: 300, body: { success: true, token: 'tok-300' } }, text: 'Login failed' },
    { name: '401, error text', answer: { status: 401, body: { success: false, error: 'Invalid email or password' } }, text: 'Invalid email or password' },
    { name: '500, empty error', answer: { status: 500, body: { success: false, error: '' } }, text: 'Login failed' },
    { name: '403, numeric error', answer: { status: 403, body: { error: 42 } }, text: '42' },
    { name: '200, error as markup', answer: { status: 200, body: { error: '<b>bold</b>' } }, text: '<b>bold</b>' },
    { name: '200, success true, no token', answer: { status: 200, body: { success: true } }, text: 'Login failed' },
    { name: 'empty body', answer: { status: 200, raw: '' }, browserText: true },
    { name: 'not JSON', answer: { status: 200, raw: 'Service unavailable' }, browserText: true },
    { name: 'JSON null', answer: { status: 200, body: null }, browserText: true },
    { name: 'refused by the cross-origin rules', cors: false, answer: { status: 200, body: { success: true, token: 'tok-cors' } }, browserText: true },
    { name: 'service down', down: true, browserText: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const token = c.answer?.body?.token;
      const session = await env.open({ secrets: token ? [token] : [] });
      if (c.answer) await env.control({ login: c.answer });
      if (c.cors === false) await env.control({ cors: false });
      await session.goto();
      if (c.down) await env.stopService();
      try {
        await session.signIn('user@example.com', 'secret');
        if (c.accepted) {
          assert.equal(await session.waitForHandOver(), `${BRIDGE_ADDRESS}#token=${token}`);
          assert.equal(await session.storageFromSecondPage(), token);
        } else {
          await session.page.waitForSelector('#error-message.show');
          const state = await session.formState();
          assert.deepEqual({ ...state, error: undefined }, {
            disabled: false, text: 'inline', spinner: 'none', errorShown: true, error: undefined,
          });
          if (c.browserText) {
            assert.notEqual(state.error.trim(), '');
            assert.notEqual(state.error, 'Login failed');
          } else {
            assert.equal(state.error, c.text);
          }
          assert.equal(await session.page.inputValue('#email'), 'user@example.com');
          assert.equal(await session.page.inputValue('#password'), 'secret');
          assert.equal((await session.storage()).token, null);
          assert.ok(session.consoleTexts('error').some((t) => t.startsWith('Login error:')));
          assert.equal(session.page.url(), PAGE_URL);
        }
      } finally {
        await env.restoreService();
      }
      await session.close();
    });
  }
});

test('the form cannot be sent again while signing in', async () => {
  const session = await env.open();
  await env.control({
    login: [
      { status: 401, body: { success: false, error: 'First refusal' } },
      { status: 401, body: { success: false, error: 'Second refusal' }, delayMs: 1500 },
    ],
  });
  await session.goto();
  await session.signIn('user@example.com', 'secret');
  await session.page.waitForSelector('text=First refusal');

  await session.page.click('#login-btn');
  assert.deepEqual(await session.formState(), {
    disabled: true, text: 'none', spinner: 'block', errorShown: false, error: 'First refusal',
  });
  // Return in a field and a second click while the answer is pending send nothing more.
  await session.page.press('#password', 'Enter');
  await session.page.click('#login-btn', { force: true });
  await session.page.waitForSelector('text=Second refusal');
  assert.equal((await env.requests()).filter((r) => r.method === 'POST').length, 2);
  assert.equal((await session.formState()).disabled, false);
  await session.close();
});

test('the web view validates the fields before the script sees the submit', async () => {
  const session = await env.open();
  await session.goto();
  for (const [email, password] of [['', 'secret'], ['not-an-address', 'secret'], ['user@example.com', '']]) {
    await session.signIn(email, password);
  }
  await session.settle();
  assert.deepEqual(loginRequests(await env.requests()), []);
  assert.equal(session.page.url(), PAGE_URL);
  await session.close();
});

describe('the token goes into the bridge address as received', () => {
  const tokens = [
    'plain-token_123',
    'a b"c<d>e`f',
    'x#y%z%20w',
    'tab\there\nline',
    'é☃',
  ];
  for (const token of tokens) {
    test(JSON.stringify(token), async () => {
      const session = await env.open({ secrets: [token, encodeURIComponent(token)] });
      await env.control({ login: { status: 200, body: { success: true, token } } });
      await session.goto();
      await session.signIn('user@example.com', 'secret');
      const url = await session.waitForHandOver();
      // The URL standard's fragment rules, as the web view applies them to the text it was given.
      assert.equal(url, new URL(`${BRIDGE_ADDRESS}#token=${token}`).href);
      assert.equal(await session.storageFromSecondPage(), token);
      await session.close();
    });
  }

  test('the fragment encoding, spelled out', async () => {
    const token = 'a b"c<d>e`f#g%h';
    const session = await env.open({ secrets: [token] });
    await env.control({ login: { status: 200, body: { success: true, token } } });
    await session.goto();
    await session.signIn('user@example.com', 'secret');
    assert.equal(await session.waitForHandOver(), `${BRIDGE_ADDRESS}#token=a%20b%22c%3Cd%3Ee%60f#g%h`);
    await session.close();
  });
});
