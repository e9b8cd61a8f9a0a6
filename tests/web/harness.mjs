// Test harness for the sign-in page in Chromium: the development page server (8080) and the
// stand-in service (5052) as child processes, one fresh browser context per case, a scriptable
// host bridge, and a console watch that fails a case when a session token reaches the console.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const PAGE_ORIGIN = 'http://localhost:8080';
export const PAGE_URL = `${PAGE_ORIGIN}/index.html`;
export const SERVICE = 'http://localhost:5052';
export const BRIDGE_ADDRESS = `${SERVICE}/auth/bridge?desktop_client=1`;

const SERVICE_DIR = fileURLToPath(new URL('../fake-service/', import.meta.url));

function startServer(script, args) {
  const child = spawn(process.execPath, [SERVICE_DIR + script, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  return new Promise((resolve, reject) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes('listening on')) {
        child.off('exit', onExit);
        resolve(child);
      }
    };
    const onExit = (code) => reject(new Error(`${script} exited with ${code}: ${output}`));
    child.stdout.setEncoding('utf8').on('data', onData);
    child.stderr.setEncoding('utf8').on('data', (chunk) => (output += chunk));
    child.once('exit', onExit);
  });
}

async function stopServer(child) {
  if (child === null || child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  const [code] = await exited;
  assert.equal(code, 0, 'servers stop cleanly on SIGTERM');
}

const SERVICE_ARGS = ['--port', '5052', '--control'];

export class Environment {
  pages = null;
  service = null;
  browser = null;

  async start() {
    this.pages = await startServer('dev-server.mjs', ['--port', '8080']);
    this.service = await startServer('service.mjs', SERVICE_ARGS);
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      // playwright-core gives every launch a fresh, temporary user-data-dir of its own.
      args: [
        '--headless=new',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  }

  async stop() {
    await this.browser?.close();
    await stopServer(this.service);
    await stopServer(this.pages);
  }

  // Takes the service away (connections refused) until restoreService.
  async stopService() {
    await stopServer(this.service);
    this.service = null;
  }

  async restoreService() {
    if (this.service === null) this.service = await startServer('service.mjs', SERVICE_ARGS);
  }

  async control(update) {
    const res = await fetch(`${SERVICE}/__control`, { method: 'POST', body: JSON.stringify(update) });
    assert.equal(res.status, 200);
  }

  async reset() {
    const res = await fetch(`${SERVICE}/__reset`, { method: 'POST' });
    assert.equal(res.status, 200);
  }

  // Requests the service received, control requests excepted; bodies as Buffers.
  async requests() {
    const res = await fetch(`${SERVICE}/__requests`);
    return (await res.json()).map((r) => ({ ...r, body: Buffer.from(r.bodyBase64, 'base64') }));
  }

  // A fresh browser context and page.
  //   storage: page storage of the page origin, e.g. {token: 'abc'}
  //   bridge:  undefined for an ordinary browser, or {flag: [answers], openUrl: answer, raw: object}
  //            where an answer is {resolve: value} or {reject: value}
  //   secrets: texts that must never appear on the console
  async open({ storage = {}, bridge, secrets = [] } = {}) {
    await this.reset();
    const context = await this.browser.newContext();
    const session = new Session(context, await context.newPage(), secrets);
    if (Object.keys(storage).length > 0) await session.seedStorage(storage);
    if (bridge !== undefined) await session.installBridge(bridge);
    return session;
  }
}

// The host bridge of the application's window, played by the test: every call is recorded in the
// test process (so records survive navigations) and answered from the case's script.
function testBridge(config) {
  if (config.raw !== undefined) {
    window.qmBridge = config.raw;
    return;
  }
  let flagCalls = 0;
  const answer = (a) => ('reject' in a ? Promise.reject(a.reject) : Promise.resolve(a.resolve));
  window.qmBridge = {
    core: {
      invoke(command, args) {
        window.__qmRecord({ call: 'invoke', command, args });
        if (command !== 'check_logout_flag') return Promise.reject('unknown command');
        const answers = config.flag ?? [{ resolve: false }];
        return answer(answers[Math.min(flagCalls++, answers.length - 1)]);
      },
    },
    opener: {
      openUrl(url) {
        window.__qmRecord({ call: 'openUrl', url });
        return answer(config.openUrl ?? { resolve: null });
      },
    },
  };
}

export class Session {
  console = [];
  navigations = [];
  bridgeCalls = [];
  popups = [];

  constructor(context, page, secrets) {
    this.context = context;
    this.page = page;
    this.secrets = [...secrets];
    page.on('console', (message) => this.console.push({ type: message.type(), text: message.text() }));
    page.on('pageerror', (error) => this.console.push({ type: 'pageerror', text: String(error) }));
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) this.navigations.push(frame.url());
    });
    page.on('popup', (popup) => this.popups.push(popup));
  }

  async installBridge(config) {
    await this.page.exposeFunction('__qmRecord', (entry) => this.bridgeCalls.push(entry));
    await this.page.addInitScript(testBridge, config);
  }

  // Writes the page origin's storage from a page of that origin that runs no script.
  async seedStorage(storage) {
    await this.page.goto(`${PAGE_ORIGIN}/no-such-page`);
    await this.page.evaluate((entries) => {
      for (const [name, value] of entries) localStorage.setItem(name, value);
    }, Object.entries(storage));
    this.navigations.length = 0;
    this.console.length = 0;
  }

  addSecret(text) {
    this.secrets.push(text);
  }

  async goto(url = PAGE_URL) {
    await this.page.goto(url);
  }

  // Lets the page's start-up work finish (the test bridge answers at once).
  async settle() {
    await this.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  }

  async storage() {
    return this.page.evaluate(() => ({
      token: localStorage.getItem('token'),
      user: localStorage.getItem('user'),
    }));
  }

  // Page storage of the page origin, read from a second page (the first may have left it).
  async storageFromSecondPage() {
    const other = await this.context.newPage();
    await other.goto(`${PAGE_ORIGIN}/no-such-page`);
    const value = await other.evaluate(() => localStorage.getItem('token'));
    await other.close();
    return value;
  }

  async waitForHandOver() {
    await this.page.waitForURL((url) => url.href.startsWith(BRIDGE_ADDRESS));
    return this.navigations.find((url) => url.startsWith(BRIDGE_ADDRESS));
  }

  consoleTexts(type) {
    return this.console.filter((m) => type === undefined || m.type === type).map((m) => m.text);
  }

  // Error lines of the page's scripts; the browser's own lines about resources (a favicon) aside.
  scriptErrors() {
    return this.consoleTexts('error').filter((t) => !t.startsWith('Failed to load resource:'));
  }

  async signIn(email, password) {
    await this.page.fill('#email', email);
    await this.page.fill('#password', password);
    await this.page.click('#login-btn');
  }

  async formState() {
    return this.page.evaluate(() => {
      const box = document.getElementById('error-message');
      return {
        disabled: document.getElementById('login-btn').disabled,
        text: document.getElementById('login-btn-text').style.display,
        spinner: document.getElementById('login-spinner').style.display,
        errorShown: box.classList.contains('show'),
        error: box.textContent,
      };
    });
  }

  // Ends the case; fails it when a secret reached the console.
  async close() {
    await this.context.close();
    for (const secret of this.secrets) {
      for (const { type, text } of this.console) {
        assert.ok(!text.includes(secret), `token on the console (${type}): ${text}`);
      }
    }
  }
}
