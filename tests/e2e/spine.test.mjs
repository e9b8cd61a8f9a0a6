// The application window: silent start, the window and its web view, the built-in origin,
// persistent page storage, and the process lifetime.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  APP,
  ensureDisplay,
  launchDirect,
  launchWithDriver,
  makeProfile,
  requestClose,
  sleep,
  waitForWindow,
  windowGeometry,
  withTimeout,
} from './lib/harness.mjs';

before(ensureDisplay);

// Every window named Quillmere on the display, with its map state, for a failure message.
function describeWindows() {
  const found = spawnSync('xdotool', ['search', '--name', '^Quillmere$'], { encoding: 'utf8' });
  return found.stdout
    .split('\n')
    .filter(Boolean)
    .map((id) => {
      const info = spawnSync('xwininfo', ['-id', id], { encoding: 'utf8' }).stdout;
      return `${id} (${/Map State: (\w+)/.exec(info)?.[1] ?? 'unknown'})`;
    })
    .join(', ');
}

describe('lifetime', () => {
  const profiles = [];
  after(() => profiles.forEach((p) => p.remove()));

  const endings = [
    { how: 'SIGTERM', end: (app) => app.child.kill('SIGTERM') },
    { how: 'SIGINT', end: (app) => app.child.kill('SIGINT') },
    { how: 'the close button', end: (app, windowId) => requestClose(windowId) },
  ];
  for (const { how, end } of endings) {
    test(`a normal start prints nothing and ${how} ends it with status 0`, async (t) => {
      const profile = makeProfile();
      profiles.push(profile);
      const app = await launchDirect(profile);
      // A program that did not end must not outlive the test (it would hold this file open).
      t.after(() => app.child.exitCode === null && app.child.signalCode === null && app.child.kill('SIGKILL'));
      const windowId = await waitForWindow();
      await sleep(1500); // let the page load and settle
      await end(app, windowId);
      const { code, signal } = await withTimeout(app.exited, 10000, 'exit').catch((error) => {
        throw new Error(`${error.message}; asked window ${windowId}; windows then: ${describeWindows()}`);
      });
      assert.equal(signal, null);
      assert.equal(code, 0);
      assert.equal(app.stdout(), '');
      assert.equal(app.stderr(), '');
    });
  }

  test('without a display start-up fails with one line on standard error and aborts', async () => {
    const profile = makeProfile();
    profiles.push(profile);
    const env = { ...profile.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const child = spawn(APP, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (c) => (stderr += c));
    const { code, signal } = await new Promise((r) => child.on('exit', (c, s) => r({ code: c, signal: s })));
    assert.equal(code, null);
    assert.equal(signal, 'SIGABRT');
    assert.match(stderr, /^error while running the application: cannot open the display/);
    assert.equal(stderr.trim().split('\n').length, 1);
  });
});

describe('window and page', () => {
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await launchWithDriver(profile);
  });
  after(async () => {
    await app?.close();
    profile?.remove();
  });

  test('the window is titled Quillmere, centred, with a 1280 x 800 web view', async () => {
    const windowId = await waitForWindow();
    const inner = await app.session.execute('return [innerWidth, innerHeight]');
    assert.deepEqual(inner, [1280, 800]);
    const geometry = windowGeometry(windowId);
    assert.equal(geometry.width, 1280);
    assert.ok(geometry.height >= 800, `window height ${geometry.height}`);
    // Centred on the 1920 x 1080 screen (a pixel of rounding either way).
    assert.ok(Math.abs(geometry.x - (1920 - geometry.width) / 2) <= 1, `x ${geometry.x}`);
    assert.ok(Math.abs(geometry.y - (1080 - geometry.height) / 2) <= 1, `y ${geometry.y}`);
  });

  test('the first page comes from the built-in origin', async () => {
    const where = await app.session.execute(
      'return [location.href, location.origin, location.hostname, location.port, isSecureContext]',
    );
    assert.deepEqual(where, ['quillmere://localhost/index.html', 'quillmere://localhost', 'localhost', '', true]);
    assert.equal(await app.session.title(), 'Quillmere - Login');
  });

  test('the web view cannot be made smaller than 800 x 600, and has no upper bound', async () => {
    await app.session.cmd('POST', '/window/rect', { width: 400, height: 300 });
    await sleep(300);
    const small = await app.session.execute('return [innerWidth, innerHeight]');
    assert.ok(small[0] >= 800 && small[1] >= 600, `shrunk to ${small}`);
    await app.session.cmd('POST', '/window/rect', { width: 1700, height: 1000 });
    await sleep(300);
    const large = await app.session.execute('return [innerWidth, innerHeight]');
    assert.ok(large[0] > 1280 && large[1] > 800, `grew to ${large}`);
  });
});

test('page storage of the built-in origin survives a restart', async () => {
  const profile = makeProfile();
  try {
    let app = await launchWithDriver(profile);
    await app.session.execute('localStorage.setItem("probe", "kept")');
    await app.close();
    app = await launchWithDriver(profile);
    try {
      assert.equal(await app.session.execute('return localStorage.getItem("probe")'), 'kept');
    } finally {
      await app.close();
    }
  } finally {
    profile.remove();
  }
});

test('the context is built on a thread with an 8 MiB stack', { skip: !hasGdb() }, async () => {
  await ensureDisplay();
  const profile = makeProfile();
  try {
    const result = spawnSync(
      'gdb',
      [
        '-batch', '-nx',
        '-ex', 'set breakpoint pending on',
        '-ex', 'break quillmere::build_app_context',
        '-ex', 'run',
        '-ex', 'print (unsigned long) quillmere::current_thread_stack_size()',
        '-ex', 'print $_thread != 1',
        '-ex', 'kill',
        '--args', APP,
      ],
      { encoding: 'utf8', env: profile.env, timeout: 60000 },
    );
    assert.match(result.stdout, /\$1 = 8388608\b/, result.stdout + result.stderr);
    assert.match(result.stdout, /\$2 = (1|true)\b/, 'not on the main thread');
  } finally {
    profile.remove();
  }
});

function hasGdb() {
  return spawnSync('gdb', ['--version']).status === 0;
}
