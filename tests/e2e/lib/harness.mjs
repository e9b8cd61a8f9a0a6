// End-to-end harness: a virtual display, throw-away HOME and XDG folders with a recording default
// browser, the application started directly or under WebKitWebDriver.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Session } from './webdriver.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const APP = process.env.QUILLMERE_APP ?? path.join(ROOT, 'build/test/host/quillmere');
export const FLAG_NAME = '.qmere_logout';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every session token the stand-in service issues, and every token a test makes up, starts with
// this mark, so that any output of any run can be searched for one.
export const TOKEN_MARK = 'qmtok_';

// What a sanitizer build writes when it finds a fault (UBSan's reports reach standard error even
// when a log folder is set).
const SANITIZER_REPORT = /^.*(runtime error: |ERROR: (Address|Leak)Sanitizer).*$/m;

// Throws if a session token appears in a program's standard output or error (a driven window
// writes its pages' console to standard error), or if a sanitizer reported a fault there.
export function assertCleanOutput(output) {
  for (const [stream, text] of Object.entries(output)) {
    const at = text.indexOf(TOKEN_MARK);
    if (at >= 0) {
      const lineStart = text.slice(text.lastIndexOf('\n', at) + 1, at);
      throw new Error(`a session token reached ${stream}, in the line starting ${JSON.stringify(lineStart)}`);
    }
    const report = SANITIZER_REPORT.exec(text);
    if (report) throw new Error(`sanitizer report on ${stream}:\n${text.slice(report.index)}`);
  }
}

let ownDisplay = null; // a promise of this file's own Xvfb

// Starts an Xvfb on a free display number; it ends with this process. Resolves with the display
// (":N") and a function that stops it.
export async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  // Neither the server nor its pipe may keep the calling process alive once its work is done.
  xvfb.stdout.destroy();
  xvfb.unref();
  process.on('exit', () => xvfb.kill('SIGTERM')); // also when a run fails half-way
  return { display: `:${number}`, stop: () => xvfb.kill('SIGTERM') };
}

// Uses the DISPLAY given by the caller, or starts an Xvfb of this test file's own.
export async function ensureDisplay() {
  if (process.env.DISPLAY) return process.env.DISPLAY;
  if (!ownDisplay) ownDisplay = startXvfb();
  process.env.DISPLAY = (await ownDisplay).display;
  return process.env.DISPLAY;
}

// A throw-away HOME with XDG folders and a default browser that records every URL it is given.
export function makeProfile() {
  const dir = mkdtempSync(path.join(tmpdir(), 'qm-e2e-'));
  const home = path.join(dir, 'home');
  const data = path.join(dir, 'data');
  const cache = path.join(dir, 'cache');
  const config = path.join(dir, 'config');
  const runtime = path.join(dir, 'runtime');
  for (const d of [home, data, cache, config, runtime, path.join(data, 'applications')]) {
    mkdirSync(d, { recursive: true, mode: 0o700 });
  }
  const openedLog = path.join(dir, 'opened-urls.log');
  const handler = path.join(dir, 'record-url.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`, { mode: 0o755 });
  writeFileSync(
    path.join(data, 'applications', 'qm-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\n' + schemes.map((s) => `x-scheme-handler/${s}=qm-test-browser.desktop\n`).join(''),
  );
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: data,
    XDG_CACHE_HOME: cache,
    XDG_CONFIG_HOME: config,
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1',
  };
  return {
    dir,
    home,
    env,
    flagPath: path.join(home, FLAG_NAME),
    openedUrls() {
      return existsSync(openedLog) ? readFileSync(openedLog, 'utf8').split('\n').filter(Boolean) : [];
    },
    remove() {
      // WebKit's helper processes go on writing their caches for a moment after the app ends.
      for (let attempt = 0; ; attempt += 1) {
        try {
          rmSync(dir, { recursive: true, force: true });
          return;
        } catch (error) {
          if (attempt >= 50) throw error;
          Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
        }
      }
    },
  };
}

function collect(stream) {
  const chunks = [];
  stream.on('data', (c) => chunks.push(c));
  return () => Buffer.concat(chunks).toString('utf8');
}

// Starts the application itself (no driver); stdout and stderr are collected.
export async function launchDirect(profile, { env = {} } = {}) {
  await ensureDisplay();
  const child = spawn(APP, [], { env: { ...profile.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const stdout = collect(child.stdout);
  const stderr = collect(child.stderr);
  const exited = new Promise((resolve, reject) =>
    child.on('exit', (code, signal) => {
      try {
        assertCleanOutput({ 'standard output': stdout(), 'standard error': stderr() });
        resolve({ code, signal });
      } catch (error) {
        reject(error);
      }
    }),
  );
  return { child, stdout, stderr, exited };
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForHttp(url, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(url, { signal: AbortSignal.timeout(1000) });
      if (response.ok) return;
    } catch {
      // not up yet
    }
    await sleep(50);
  }
  throw new Error(`${url} did not answer within ${timeoutMs} ms`);
}

// Starts WebKitWebDriver and, through it, the application (or `binary`, a wrapper around it); the
// program's output reaches the driver's standard output and error, which are collected. Closing
// checks that output for tokens and sanitizer reports.
export async function launchWithDriver(profile, { env = {}, binary = APP } = {}) {
  await ensureDisplay();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...profile.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = collect(driver.stdout);
  const stderr = collect(driver.stderr);
  const driverExited = new Promise((resolve) => driver.on('exit', resolve));
  const stopDriver = async () => {
    if (driver.exitCode === null && driver.signalCode === null) driver.kill('SIGTERM');
    await driverExited;
    // A program that hangs may outlive its driver and hold the output pipes open.
    driver.stdout.destroy();
    driver.stderr.destroy();
  };
  const base = `http://127.0.0.1:${port}`;
  let session;
  try {
    await waitForHttp(`${base}/status`, 10000);
    session = await Session.create(base, { 'webkitgtk:browserOptions': { binary, args: [] } });
    await session.waitFor('return document.readyState === "complete" && location.href !== "about:blank"');
  } catch (error) {
    await stopDriver();
    throw new Error(`${error.message}; driver and program said:\n${stdout()}${stderr()}`);
  }
  return {
    session,
    stdout,
    stderr,
    // The process id of the application the driver started.
    appPid() {
      const found = spawnSync('pgrep', ['-P', String(driver.pid), '-x', path.basename(binary).slice(0, 15)], {
        encoding: 'utf8',
      });
      const pid = Number(found.stdout.trim().split('\n')[0]);
      if (!Number.isInteger(pid) || pid <= 0) throw new Error(`no application process under the driver: ${found.stderr}`);
      return pid;
    },
    async close() {
      try {
        await session.delete();
      } catch {
        // already gone
      }
      await stopDriver();
      assertCleanOutput({ 'standard output': stdout(), 'standard error or the page console': stderr() });
    },
  };
}

// Finds the application's top-level X window by its title; the id, or null.
export function findWindow(title = 'Quillmere') {
  const result = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
    encoding: 'utf8',
    env: process.env,
  });
  const ids = result.stdout.split('\n').filter(Boolean);
  return ids.length ? ids[ids.length - 1] : null;
}

export async function waitForWindow(title = 'Quillmere', timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const id = findWindow(title);
    if (id) return id;
    await sleep(100);
  }
  throw new Error(`no window titled ${title} appeared`);
}

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
export function requestClose(windowId) {
  const result = spawnSync('/usr/bin/python3', [path.join(ROOT, 'tests/e2e/tools/close_window.py'), windowId], {
    encoding: 'utf8',
    env: process.env,
  });
  if (result.status !== 0) throw new Error(`close_window failed: ${result.stderr}`);
}

export function windowGeometry(windowId) {
  const result = spawnSync('xwininfo', ['-id', windowId], { encoding: 'utf8', env: process.env });
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(result.stdout)?.[1]);
  return {
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

export async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}
