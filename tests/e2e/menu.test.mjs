// The standard menu: the menu bar as a user (and a screen reader) sees it, the About dialog, the
// key equivalents, and keys that reach the page before the menu does.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  ensureDisplay,
  launchDirect,
  launchWithDriver,
  makeProfile,
  sleep,
  waitForWindow,
  withTimeout,
} from './lib/harness.mjs';

// --- helpers ------------------------------------------------------------------------------------

// This session's own accessibility bus. Left to D-Bus activation, the bus would listen on a socket
// under the home folder that every other session on the machine also takes over.
let a11yBus = null;

async function startAccessibilityBus() {
  const runtime = mkdtempSync(path.join(tmpdir(), 'qm-a11y-'));
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
    stdio: 'ignore',
  });
  a11yBus = { launcher, runtime };
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const answer = spawnSync(
      'gdbus',
      ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
        '--method', 'org.a11y.Bus.GetAddress'],
      { encoding: 'utf8', timeout: 5000 },
    );
    // Under a session bus shared with earlier tests, an accessibility bus may already be running
    // (activated by an earlier program); its address serves just as well.
    if (answer.status === 0 && answer.stdout.includes('unix:')) return;
    await sleep(100);
  }
  throw new Error('the accessibility bus did not start (run the tests under dbus-run-session)');
}

function stopAccessibilityBus() {
  if (!a11yBus) return;
  a11yBus.launcher.kill('SIGTERM');
  rmSync(a11yBus.runtime, { recursive: true, force: true });
}

before(async () => {
  await ensureDisplay();
  await startAccessibilityBus();
});
after(stopAccessibilityBus);

// A profile whose application joins the accessibility bus.
function accessibleProfile() {
  const profile = makeProfile();
  delete profile.env.NO_AT_BRIDGE;
  return profile;
}

// Reads and drives the application's menus through AT-SPI, as a screen reader would. PID 0 takes
// the one application with a menu bar (one started by the web driver).
//   tree PID                   -> the menu bar as JSON
//   activate PID MENU ITEM     -> performs the item's action
//   where PID MENU [ITEM]      -> the centre of the title or item on screen, as JSON [x, y]
//   texts PID TITLE            -> the texts shown in the window TITLE, as JSON
const A11Y = String.raw`
import json, sys, time
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

def application(pid):
    deadline = time.time() + 15
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and pid in (0, app.get_process_id()) and find(app, is_menu_bar):
                return app
        time.sleep(0.2)
    sys.exit('the application is not on the accessibility bus')

def is_menu_bar(node):
    return node.get_role() == Atspi.Role.MENU_BAR

def find(node, wanted, depth=0):
    if wanted(node):
        return node
    if depth > 12:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        hit = child and find(child, wanted, depth + 1)
        if hit:
            return hit
    return None

def children(node):
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]

def describe(item):
    if item.get_role() == Atspi.Role.SEPARATOR:
        return '-'
    # "mnemonic;menu path;accelerator"
    keys = (Atspi.Action.get_key_binding(item, 0) or '').split(';') + ['', '', '']
    sensitive = item.get_state_set().contains(Atspi.StateType.SENSITIVE)
    return [item.get_name(), keys[0], keys[2], sensitive]

command, pid = sys.argv[1], int(sys.argv[2])
app = application(pid)
bar = find(app, is_menu_bar)
if command == 'tree':
    print(json.dumps([{'title': m.get_name(), 'enabled': m.get_state_set().contains(Atspi.StateType.SENSITIVE),
                       'items': [describe(i) for i in children(m)]} for m in children(bar)]))
elif command == 'activate':
    menu = next(m for m in children(bar) if m.get_name() == sys.argv[3])
    item = next(i for i in children(menu) if i.get_name() == sys.argv[4])
    item.do_action(0)
elif command == 'where':
    target = next(m for m in children(bar) if m.get_name() == sys.argv[3])
    if len(sys.argv) > 4:
        target = next(i for i in children(target) if i.get_name() == sys.argv[4])
    box = Atspi.Component.get_extents(target, Atspi.CoordType.SCREEN)
    print(json.dumps([box.x + box.width // 2, box.y + box.height // 2]))
elif command == 'texts':
    deadline = time.time() + 10
    window = None
    while window is None and time.time() < deadline:
        window = find(app, lambda n: n.get_role() in (Atspi.Role.DIALOG, Atspi.Role.FRAME)
                      and n.get_name() == sys.argv[3])
        time.sleep(0.2)
    texts = []
    def collect(node, depth=0):
        if node.get_role() == Atspi.Role.LABEL and node.get_name():
            texts.append(node.get_name())
        if depth < 12:
            for child in children(node):
                if child:
                    collect(child, depth + 1)
    if window:
        collect(window)
    print(json.dumps(texts))
`;

function a11y(env, ...args) {
  const result = spawnSync('/usr/bin/python3', ['-c', A11Y, ...args.map(String)], {
    encoding: 'utf8',
    env,
    timeout: 30000,
  });
  if (result.status !== 0) throw new Error(`a11y ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout.trim() ? JSON.parse(result.stdout) : null;
}

// Records what clients ask of the window manager (there is none under bare Xvfb): state changes
// (_NET_WM_STATE) and iconify requests (WM_CHANGE_STATE), as sent to the root window.
const WM_REQUESTS = String.raw`
import json
from Xlib import X, display
d = display.Display()
d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
d.sync()
print('ready', flush=True)
while True:
    event = d.next_event()
    if event.type != X.ClientMessage:
        continue
    kind = d.get_atom_name(event.client_type)
    values = list(event.data[1])
    if kind == '_NET_WM_STATE':
        state = [d.get_atom_name(a) for a in values[1:3] if a]
        print(json.dumps({'window': event.window.id, 'state': state, 'action': values[0]}), flush=True)
    elif kind == 'WM_CHANGE_STATE':
        print(json.dumps({'window': event.window.id, 'iconic': values[0] == 3}), flush=True)
`;

async function watchWindowManagerRequests() {
  const child = spawn('/usr/bin/python3', ['-c', WM_REQUESTS], { stdio: ['ignore', 'pipe', 'inherit'] });
  const requests = [];
  let pending = '';
  let ready;
  const started = new Promise((resolve) => (ready = resolve));
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      if (line === 'ready') ready();
      else requests.push(JSON.parse(line));
    }
  });
  await withTimeout(started, 10000, 'the window manager request watcher starting');
  return {
    requests,
    async next(count = 1) {
      const deadline = Date.now() + 5000;
      while (requests.length < count && Date.now() < deadline) await sleep(50);
      return requests.slice(0, count);
    },
    clear() {
      requests.length = 0;
    },
    stop() {
      child.kill();
    },
  };
}

// Opens the menu and clicks the item with the pointer, as a user does.
async function clickMenuItem(env, pid, menu, item) {
  xdotool('mousemove', ...a11y(env, 'where', pid, menu).map(String), 'click', '1');
  await sleep(400);
  xdotool('mousemove', ...a11y(env, 'where', pid, menu, item).map(String), 'click', '1');
}

function xdotool(...args) {
  const result = spawnSync('xdotool', args, { encoding: 'utf8', env: process.env });
  if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout.trim();
}

// Gives the window the keyboard focus; keys then go to it through XTEST, as from a keyboard.
function focus(windowId) {
  xdotool('windowfocus', '--sync', windowId);
}

function press(...keys) {
  xdotool('key', '--delay', '60', ...keys);
}

// --- the menu bar and the About dialog ------------------------------------------------------------

describe('menu bar', () => {
  let profile;
  let app;
  before(async () => {
    profile = accessibleProfile();
    app = await launchDirect(profile);
    await waitForWindow();
  });
  after(async () => {
    app?.child.kill('SIGTERM');
    await app?.exited;
    profile?.remove();
  });

  test('shows each submenu and item with its mnemonic and accelerator, all enabled', () => {
    const on = true;
    // [label, mnemonic, accelerator, enabled]; '-' is a separator.
    const expected = [
      {
        title: 'Quillmere',
        enabled: on,
        items: [
          ['About Quillmere', '', '', on],
          '-',
          ['Hide Quillmere', '', '<Primary>h', on],
          '-',
          ['Quit Quillmere', '', '<Primary>q', on],
        ],
      },
      { title: 'File', enabled: on, items: [['Close Window', 'l', '<Primary>w', on]] },
      {
        title: 'Edit',
        enabled: on,
        items: [
          ['Undo', '', '<Primary>z', on],
          ['Redo', '', '<Primary><Shift>z', on],
          '-',
          ['Cut', 't', '<Primary>x', on],
          ['Copy', 'c', '<Primary>c', on],
          ['Paste', 'p', '<Primary>v', on],
          ['Select All', 'a', '<Primary>a', on],
        ],
      },
      { title: 'View', enabled: on, items: [['Toggle Full Screen', '', 'F11', on]] },
      {
        title: 'Window',
        enabled: on,
        items: [['Minimize', 'm', '<Primary>m', on], ['Zoom', '', '', on], '-', ['Close Window', 'l', '<Primary>w', on]],
      },
      { title: 'Help', enabled: on, items: [] },
    ];
    assert.deepEqual(a11y(profile.env, 'tree', app.child.pid), expected);
  });

  test('About opens a dialog for the window that shows Quillmere and 1.0.3', async () => {
    const mainWindow = await waitForWindow();
    a11y(profile.env, 'activate', app.child.pid, 'Quillmere', 'About Quillmere');
    const dialog = await waitForWindow('About Quillmere');
    const transientFor = spawnSync('xprop', ['-id', dialog, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' }).stdout;
    assert.match(transientFor, new RegExp(`window id # 0x${Number(mainWindow).toString(16)}\\b`));
    const texts = a11y(profile.env, 'texts', app.child.pid, 'About Quillmere');
    assert.ok(texts.includes('Quillmere'), `About shows ${JSON.stringify(texts)}`);
    assert.ok(texts.includes('1.0.3'), `About shows ${JSON.stringify(texts)}`);
    // Asking again brings the same dialog forward rather than a second one.
    a11y(profile.env, 'activate', app.child.pid, 'Quillmere', 'About Quillmere');
    await sleep(500);
    assert.equal(xdotool('search', '--onlyvisible', '--name', '^About Quillmere$').split('\n').length, 1);
  });
});

// --- ending the application -------------------------------------------------------------------------

describe('ending', () => {
  const profiles = [];
  after(() => profiles.forEach((p) => p.remove()));

  const endings = [
    { how: 'Ctrl+W', end: () => press('ctrl+w') },
    { how: 'Ctrl+Q', end: () => press('ctrl+q') },
    { how: 'File > Close Window', end: (app, env) => clickMenuItem(env, app.child.pid, 'File', 'Close Window') },
    { how: 'Window > Close Window', end: (app, env) => clickMenuItem(env, app.child.pid, 'Window', 'Close Window') },
    {
      how: 'Quillmere > Quit Quillmere',
      end: (app, env) => clickMenuItem(env, app.child.pid, 'Quillmere', 'Quit Quillmere'),
    },
  ];
  for (const { how, end } of endings) {
    test(`${how} ends the process with status 0 and no output`, async () => {
      const profile = accessibleProfile();
      profiles.push(profile);
      const app = await launchDirect(profile);
      const windowId = await waitForWindow();
      await sleep(1500); // let the page load and settle
      focus(windowId);
      await end(app, profile.env);
      const { code, signal } = await withTimeout(app.exited, 10000, 'exit');
      assert.equal(signal, null);
      assert.equal(code, 0);
      assert.equal(app.stdout(), '');
      assert.equal(app.stderr(), '');
    });
  }
});

// --- window actions -------------------------------------------------------------------------------

describe('window actions', () => {
  let profile;
  let app;
  let windowId;
  let watcher;
  before(async () => {
    profile = accessibleProfile();
    app = await launchDirect(profile);
    windowId = await waitForWindow();
    await sleep(1000);
    watcher = await watchWindowManagerRequests();
  });
  after(async () => {
    watcher?.stop();
    app?.child.kill('SIGTERM');
    await app?.exited;
    profile?.remove();
  });

  // With no window manager to grant them, each of these stays a request; what the window asks
  // for is what a window manager would do.
  const cases = [
    { what: 'F11 asks for full screen', act: () => press('F11'), want: { state: ['_NET_WM_STATE_FULLSCREEN'], action: 1 } },
    { what: 'Ctrl+M asks to be minimised', act: () => press('ctrl+m'), want: { iconic: true } },
    { what: 'Ctrl+H (Hide) asks to be minimised', act: () => press('ctrl+h'), want: { iconic: true } },
    {
      what: 'Zoom asks to be maximised',
      act: () => a11y(profile.env, 'activate', app.child.pid, 'Window', 'Zoom'),
      want: { state: ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ'], action: 1 },
    },
  ];
  for (const { what, act, want } of cases) {
    test(what, async () => {
      watcher.clear();
      focus(windowId);
      act();
      const [request] = await watcher.next();
      assert.deepEqual(request, { window: Number(windowId), ...want });
    });
  }
});

// --- keys reach the page first --------------------------------------------------------------------

describe('editing keys in the page', () => {
  let profile;
  let app;
  let windowId;
  before(async () => {
    profile = accessibleProfile();
    app = await launchWithDriver(profile);
    windowId = await waitForWindow();
    await app.session.execute(`
      for (const id of ['source', 'target', 'own-undo', 'plain-undo', 'menu-source', 'menu-target']) {
        const input = document.createElement('input');
        input.id = id;
        document.body.prepend(input);
      }
      window.undoKeys = { 'own-undo': 0, 'plain-undo': 0 };
      for (const id of ['own-undo', 'plain-undo']) {
        document.getElementById(id).addEventListener('keydown', (event) => {
          if (event.ctrlKey && event.key === 'z') {
            window.undoKeys[id] += 1;
            if (id === 'own-undo') event.preventDefault();
          }
        });
      }`);
  });
  after(async () => {
    await app?.close();
    profile?.remove();
  });

  const focusInput = (id) => app.session.execute(`document.getElementById('${id}').focus()`);
  const selectionOf = (id) =>
    app.session.execute(`const s = document.getElementById('${id}'); return [s.selectionStart, s.selectionEnd]`);
  const valueOf = (id) => app.session.execute(`return document.getElementById('${id}').value`);
  const settle = () => sleep(300);

  test('typed text is selected, copied, pasted and the paste undone', async () => {
    focus(windowId);
    await focusInput('source');
    xdotool('type', '--delay', '40', 'quill mere');
    await settle();
    assert.equal(await valueOf('source'), 'quill mere');
    press('ctrl+a', 'ctrl+c');
    await settle();
    assert.deepEqual(
      await selectionOf('source'),
      [0, 10],
    );
    await focusInput('target');
    press('ctrl+v');
    await settle();
    assert.equal(await valueOf('target'), 'quill mere');
    press('ctrl+z');
    await settle();
    assert.equal(await valueOf('target'), '');
  });

  test('the Edit menu selects, copies, pastes and undoes in the focused input', async () => {
    const edit = (item) => clickMenuItem(profile.env, 0, 'Edit', item).then(settle);
    focus(windowId);
    await focusInput('menu-source');
    xdotool('type', '--delay', '40', 'from the menu');
    await edit('Select All');
    assert.deepEqual(
      await selectionOf('menu-source'),
      [0, 13],
    );
    await edit('Copy');
    await focusInput('menu-target');
    await edit('Paste');
    assert.equal(await valueOf('menu-target'), 'from the menu');
    await edit('Undo');
    assert.equal(await valueOf('menu-target'), '');
    await edit('Redo');
    assert.equal(await valueOf('menu-target'), 'from the menu');
  });

  const undoCases = [
    { what: 'a page that handles Ctrl+Z sees the key once and nothing is undone', input: 'own-undo', expected: 'abc' },
    { what: 'a page that leaves Ctrl+Z sees the key once and the typing is undone', input: 'plain-undo', expected: '' },
  ];
  for (const { what, input, expected } of undoCases) {
    test(what, async () => {
      focus(windowId);
      await focusInput(input);
      xdotool('type', '--delay', '40', 'abc');
      await settle();
      press('ctrl+z');
      await sleep(600);
      assert.equal(await app.session.execute(`return window.undoKeys['${input}']`), 1);
      assert.equal(await valueOf(input), expected);
    });
  }
});
