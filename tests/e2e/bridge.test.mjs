// The page bridge in the application window: the host commands and the shell's page operations
// from the built-in page and from a remote page, the opener and its link script, requests for new
// windows, and messages that do not come from the top frame's page API.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { click, inFirstFrame, openedAfter, servePages } from './lib/bridge-helpers.mjs';
import { APP, ensureDisplay, launchWithDriver, makeProfile, sleep } from './lib/harness.mjs';

const BUILTIN = 'quillmere://localhost/index.html';
const LIST_OPERATIONS =
  process.env.QUILLMERE_LIST_OPERATIONS ?? path.join(path.dirname(APP), '../tests/unit/list_operations');
const STARTUP_LINE = 'Startup: Found logout flag, will show login page';
const CLEARED_LINE = 'Logout flag detected and cleared';
const REFUSED = '{"ok":false,"error":"bridge message refused"}';
const TOO_LARGE = '{"ok":false,"error":"bridge message too large"}';

const REMOTE_PAGE = `<!doctype html><title>Remote</title>
<a id="blank" href="https://example.com/remote-blank" target="_blank">blank</a>
<a id="escaped" href="https://example.com/escaped" target="_blank"
   onclick="event.stopPropagation()">escaped</a>
<a id="escaped-js" href="javascript:void 0" target="_blank"
   onclick="event.stopPropagation()">escaped js</a>
<button id="popup" onclick="window.open('https://example.com/popup')">popup</button>`;
const FRAME_PAGE = '<!doctype html><title>Frame</title><p>inside</p>';

const countOf = (text, line) => text.split('\n').filter((l) => l === line).length;

describe('page bridge', () => {
  let profile;
  let app;
  let session;
  let remote;
  let framer;
  let remoteUrl;

  // The page's answer to `expression` (a promise) as {ok, value} or {ok: false, error}.
  const call = (expression) => session.evalPromise(expression);
  const builtinPage = () => open(BUILTIN);
  const remotePage = () => open(remoteUrl);

  async function open(url) {
    if ((await session.url()) !== url) await session.navigate(url);
    await session.waitFor('return document.readyState === "complete" && !!window.qmBridge');
  }

  before(async () => {
    await ensureDisplay();
    profile = makeProfile();
    writeFileSync(profile.flagPath, 'logout'); // left over from an earlier run
    remote = await servePages({ '/page.html': REMOTE_PAGE });
    framer = await servePages({ '/frame.html': FRAME_PAGE });
    remoteUrl = `http://127.0.0.1:${remote.port}/page.html`;
    app = await launchWithDriver(profile);
    session = app.session;
  });

  after(async () => {
    await app?.close();
    await remote?.close();
    await framer?.close();
    try {
      profile?.remove();
    } catch {
      // WebKit's helpers may still be writing their caches
    }
  });

  test('a leftover flag is reported once at start-up, so the page finds none', async () => {
    await builtinPage();
    await sleep(500); // the page's own check_logout_flag has been answered
    assert.equal(countOf(app.stdout(), STARTUP_LINE), 1, app.stdout());
    assert.equal(countOf(app.stdout(), CLEARED_LINE), 0, app.stdout());
    assert.equal(existsSync(profile.flagPath), false);
  });

  for (const [where, go] of [
    ['the built-in page', builtinPage],
    ['a remote page', remotePage],
  ]) {
    describe(`host commands from ${where}`, () => {
      before(() => go());

      test('handle_logout sets the flag that check_logout_flag then takes once', async () => {
        const steps = [
          ["invoke('check_logout_flag')", false],
          ["invoke('handle_logout')", null, 'logout'],
          ["invoke('handle_logout', { any: [1, { thing: 'at all' }] })", null, 'logout'],
          ["invoke('check_logout_flag', { ignored: true })", true],
          ["invoke('check_logout_flag')", false],
        ];
        for (const [expression, value, flag] of steps) {
          assert.deepEqual(await call(`qmBridge.core.${expression}`), { ok: true, value }, expression);
          assert.equal(existsSync(profile.flagPath) ? readFileSync(profile.flagPath, 'utf8') : undefined, flag);
        }
      });

      test('any other name is not found', async () => {
        for (const name of ['Check_logout_flag', 'check_logout_flag ', 'handle-logout', '', 'plugin:opener|open_url']) {
          assert.deepEqual(await call(`qmBridge.core.invoke(${JSON.stringify(name)})`), {
            ok: false,
            error: `Command ${name} not found`,
          });
        }
        assert.equal(existsSync(profile.flagPath), false);
      });
    });
  }

  describe('page operations of the permission table', () => {
    const readable = [
      ['qmBridge.app.name()', 'app.name', 'Quillmere'],
      ['qmBridge.app.version()', 'app.version', '1.0.3'],
      ['qmBridge.app.identifier()', 'app.identifier', 'app.qmere.desktop'],
      ['qmBridge.window.title()', 'window.title', 'Quillmere'],
      ['qmBridge.window.list()', 'window.list', ['main']],
      ['qmBridge.window.isMaximized()', 'window.is_maximized', false],
      ['qmBridge.window.isResizable()', 'window.is_resizable', true],
    ];
    const neverAllowed = [
      'window.set_size',
      'window.set_title',
      'window.close',
      'webview.create',
      'no_such.thing',
      'Window.Title',
      'WINDOW.TITLE',
      'window.title ',
    ];
    // Every operation the compiled-in table names, as the program itself lists them.
    const tableOperations = () =>
      execFileSync(LIST_OPERATIONS, { encoding: 'utf8' }).split('\n').filter(Boolean);

    test('the built-in page may read the window but not change it', async () => {
      await builtinPage();
      for (const [expression, , value] of readable) {
        assert.deepEqual(await call(expression), { ok: true, value }, expression);
      }
      const [size, expected] = await Promise.all([
        call('qmBridge.window.innerSize()'),
        session.execute('return { width: innerWidth * devicePixelRatio, height: innerHeight * devicePixelRatio }'),
      ]);
      assert.deepEqual(size, { ok: true, value: expected });
      for (const id of neverAllowed) {
        assert.deepEqual(await call(`qmBridge.core.invoke('shell:${id}', { width: 10, height: 10 })`), {
          ok: false,
          error: `Command ${id} not allowed by ACL`,
        });
      }
      assert.deepEqual(await call("qmBridge.core.invoke('shell:path.join', {})"), {
        ok: false,
        error: 'operation path.join is not available',
      });
    });

    test('a remote page is refused every operation of the table', async () => {
      await remotePage();
      const table = tableOperations();
      assert.ok(table.includes('window.title') && table.includes('opener.open_url'), table.join(' '));
      const ids = [...new Set([...table, ...neverAllowed])];
      for (const id of ids) {
        assert.deepEqual(await call(`qmBridge.core.invoke('shell:${id}', {})`), {
          ok: false,
          error: `Command ${id} not allowed by ACL`,
        });
      }
      assert.deepEqual((await call('qmBridge.window.isMaximized()')).error, 'Command window.is_maximized not allowed by ACL');
    });
  });

  describe('opener', () => {
    test('the built-in page opens web, mail and telephone URLs and nothing else', async () => {
      await builtinPage();
      const opened = profile.openedUrls().length;
      const allowed = ['https://example.com/a?b=c#d', 'http://127.0.0.1:9/x', 'mailto:someone@example.com', 'tel:+15550100'];
      const refused = [
        'file:///etc/passwd',
        'ftp://example.com/file',
        'javascript:alert(1)',
        'data:text/html,<b>hi</b>',
        'quillmere://localhost/index.html',
        'x-custom-scheme:thing',
        'https://example.com/a b',
        'not a url',
      ];
      for (const url of allowed) {
        assert.deepEqual(await call(`qmBridge.opener.openUrl(${JSON.stringify(url)})`), { ok: true, value: null }, url);
      }
      for (const url of refused) {
        assert.deepEqual(await call(`qmBridge.opener.openUrl(${JSON.stringify(url)})`), {
          ok: false,
          error: `Not allowed to open url ${url}`,
        });
      }
      assert.deepEqual(await call("qmBridge.opener.openPath('/etc/passwd')"), {
        ok: false,
        error: 'Not allowed to open path /etc/passwd',
      });
      assert.deepEqual(await call("qmBridge.opener.revealItem('relative/item')"), {
        ok: false,
        error: 'Cannot reveal relative/item: not an absolute path of an existing item',
      });
      assert.deepEqual(await call('qmBridge.opener.openUrl(42)'), {
        ok: false,
        error: 'invalid argument url of opener.open_url: a string is required',
      });
      assert.deepEqual((await openedAfter(profile, opened + allowed.length)).slice(opened), allowed);
    });

    test('a remote page opens nothing', async () => {
      await remotePage();
      for (const [expression, id] of [
        ["openUrl('https://example.com/')", 'open_url'],
        ["openPath('/tmp')", 'open_path'],
        ["revealItem('/tmp')", 'reveal_item'],
      ]) {
        assert.deepEqual(await call(`qmBridge.opener.${expression}`), {
          ok: false,
          error: `Command opener.${id} not allowed by ACL`,
        });
      }
    });

    test('the link script hands a _blank link of the built-in page to the browser', async () => {
      await builtinPage();
      const opened = profile.openedUrls().length;
      await session.execute(
        `document.body.insertAdjacentHTML('beforeend',
           '<a id="blank" href="https://example.com/blank" target="_blank">b</a>' +
           '<a id="same" href="${remoteUrl}">s</a>');`,
      );
      await click(session, '#blank');
      assert.deepEqual((await openedAfter(profile, opened + 1)).slice(opened), ['https://example.com/blank']);
      assert.equal(await session.url(), BUILTIN);
      await click(session, '#same'); // a same-window link is the page's own navigation
      await session.waitFor(`return location.href === ${JSON.stringify(remoteUrl)}`);
      await sleep(500);
      assert.equal(profile.openedUrls().length, opened + 1);
    });

    test('on a remote page the link is cancelled and opens nothing', async () => {
      await remotePage();
      const opened = profile.openedUrls().length;
      await click(session, '#blank');
      await sleep(1000);
      assert.equal(profile.openedUrls().length, opened);
      assert.equal(await session.url(), remoteUrl);
    });

    test('a new window opens in the browser once, never in the application', async () => {
      await remotePage();
      const opened = profile.openedUrls().length;
      await click(session, '#escaped'); // the page stops the link script seeing it
      await click(session, '#escaped-js');
      await click(session, '#popup');
      await session.execute("window.open('https://example.com/no-gesture')");
      await openedAfter(profile, opened + 2);
      await sleep(1000); // a duplicate would arrive now
      assert.deepEqual(profile.openedUrls().slice(opened), ['https://example.com/escaped', 'https://example.com/popup']);
      assert.deepEqual(await session.cmd('GET', '/window/handles').then((h) => h.length), 1);
      assert.equal(await session.url(), remoteUrl);
    });
  });

  describe('messages that do not come from the page API', () => {
    const guessedKey = '0'.repeat(64);
    const forged = (key, command = 'handle_logout') =>
      JSON.stringify({ key, origin: 'quillmere://localhost', command, args: {} });
    const post = (value) => call(`window.webkit.messageHandlers.qmHost.postMessage(${value})`);

    test('a cross-origin frame of the built-in page reaches the handler but is refused', async () => {
      await builtinPage();
      await session.execute(
        `const frame = document.createElement('iframe');
         frame.src = 'http://localhost:${framer.port}/frame.html';
         document.body.append(frame);`,
      );
      await inFirstFrame(session, async () => {
        await session.waitFor('return document.readyState === "complete" && !!document.querySelector("p")');
        assert.equal(await session.execute('return typeof window.qmBridge'), 'undefined');
        for (const message of [
          forged(guessedKey),
          forged(guessedKey, 'shell:window.toggle_maximize'),
          forged(undefined),
          JSON.stringify('handle_logout'),
        ]) {
          assert.deepEqual(await post(JSON.stringify(message)), { ok: true, value: REFUSED }, message);
        }
      });
      assert.equal(existsSync(profile.flagPath), false);
      assert.deepEqual(await call('qmBridge.window.isMaximized()'), { ok: true, value: false });
    });

    test('forged and malformed messages of the top frame are refused', async () => {
      await builtinPage();
      const cases = [
        ['no key', JSON.stringify(forged(undefined)), REFUSED],
        ['a guessed key', JSON.stringify(forged(guessedKey)), REFUSED],
        ['not JSON', "'handle_logout'", REFUSED],
        ['an object instead of text', "{ command: 'handle_logout', args: {} }", REFUSED],
        ['a number', '42', REFUSED],
        ['10 MB', "'x'.repeat(10 * 1024 * 1024)", TOO_LARGE],
      ];
      for (const [what, value, answer] of cases) {
        assert.deepEqual(await post(value), { ok: true, value: answer }, what);
      }
      const invocations = [
        ["invoke('handle_logout', () => 1)", 'the arguments must be a plain object'],
        ["invoke('handle_logout', [])", 'the arguments must be a plain object'],
        ["invoke('handle_logout', null)", 'the arguments must be a plain object'],
        ["invoke('handle_logout', new Map())", 'the arguments must be a plain object'],
        ["invoke('handle_logout', { n: 1n })", 'the arguments cannot be serialised to JSON'],
        ["invoke('handle_logout', { toJSON: () => 'text' })", 'the arguments must serialise to a JSON object'],
        ['invoke(Symbol.iterator)', 'the command name must be a string'],
        ["invoke('handle_logout', { big: 'x'.repeat(10 * 1024 * 1024) })", 'bridge message too large'],
      ];
      for (const [expression, error] of invocations) {
        assert.deepEqual(await call(`qmBridge.core.${expression}`), { ok: false, error }, expression);
      }
      assert.equal(existsSync(profile.flagPath), false);
      assert.deepEqual(await call("qmBridge.core.invoke('check_logout_flag')"), { ok: true, value: false });
    });

    test('page code cannot see the key or replace the bridge', async () => {
      await builtinPage();
      const seen = await session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const seen = [];
        const record = (...values) => { for (const v of values) { try { seen.push(String(v)); } catch (_) {} } };
        const { stringify, parse } = JSON;
        JSON.stringify = (...a) => { record(...a); return stringify(...a); };
        JSON.parse = (...a) => { record(...a); return parse(...a); };
        Object.defineProperty(Object.prototype, 'toJSON', {
          configurable: true,
          get() { record(...Object.keys(this), ...Object.values(this)); return undefined; },
        });
        const postMessage = window.webkit.messageHandlers.qmHost.postMessage;
        try { window.webkit.messageHandlers.qmHost.postMessage = (m) => { record(m); return postMessage(m); }; } catch (_) {}
        const then = Promise.prototype.then;
        Promise.prototype.then = function (...a) { record(...a); return then.apply(this, a); };
        const functions = [];
        for (const group of Object.values(qmBridge)) functions.push(...Object.values(group));
        record(...functions.map((f) => f.toString()));
        const [bridge, core, invoke] = [qmBridge, qmBridge.core, qmBridge.core.invoke];
        try { window.qmBridge = {}; } catch (_) {}
        try { qmBridge.core = {}; } catch (_) {}
        try { qmBridge.core.invoke = () => 0; } catch (_) {}
        try { delete window.qmBridge; } catch (_) {}
        const replaced = qmBridge !== bridge || qmBridge.core !== core || qmBridge.core.invoke !== invoke;
        qmBridge.core.invoke('check_logout_flag', { probe: 1 }).then((value) => {
          Promise.prototype.then = then;
          delete Object.prototype.toJSON;
          JSON.stringify = stringify;
          JSON.parse = parse;
          done({ seen, value, replaced, descriptor: Object.getOwnPropertyDescriptor(window, 'qmBridge') });
        });
      `);
      assert.equal(seen.value, false);
      assert.equal(seen.replaced, false);
      assert.equal(seen.descriptor.writable, false);
      assert.equal(seen.descriptor.configurable, false);
      assert.ok(seen.seen.length > 0, 'the probes ran');
      for (const text of seen.seen) assert.doesNotMatch(text, /[0-9a-f]{64}/);
    });

    test('the application is still alive, and only the real calls touched the flag', async () => {
      await builtinPage();
      assert.deepEqual(await call('qmBridge.app.name()'), { ok: true, value: 'Quillmere' });
      assert.equal(existsSync(profile.flagPath), false);
      const created = app.stdout().split('\n').filter((l) => l.startsWith('Logout flag created at: '));
      assert.equal(created.length, 4); // two handle_logout calls from each page
    });
  });
});
