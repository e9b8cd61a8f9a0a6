// A minimal W3C WebDriver client over fetch: just what the end-to-end tests use.

export class WebDriverError extends Error {
  constructor(status, body) {
    super(`WebDriver ${status}: ${body?.value?.error ?? ''} ${body?.value?.message ?? ''}`.trim());
    this.status = status;
    this.value = body?.value;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs = 30000) {
    const body = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    return new Session(base, body.value.sessionId);
  }

  cmd(method, path, payload) {
    return request(this.base, method, `/session/${this.id}${path}`, payload).then((b) => b.value);
  }

  // Runs `body` (a function body) in the page; `arguments` as in WebDriver.
  execute(body, args = []) {
    return this.cmd('POST', '/execute/sync', { script: body, args });
  }

  // Runs an async function body; it must call `arguments[arguments.length - 1](result)`.
  executeAsync(body, args = []) {
    return this.cmd('POST', '/execute/async', { script: body, args });
  }

  // Awaits a promise-returning expression in the page; resolves to {ok, value} or {ok:false, error}.
  async evalPromise(expression) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expression}))
         .then((value) => done({ ok: true, value: value === undefined ? null : value }),
               (error) => done({ ok: false, error: error instanceof Error ? 'Error: ' + error.message : error }));`,
    );
  }

  url() {
    return this.cmd('GET', '/url');
  }

  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }

  title() {
    return this.cmd('GET', '/title');
  }

  windowRect() {
    return this.cmd('GET', '/window/rect');
  }

  screenshot() {
    return this.cmd('GET', '/screenshot').then((b64) => Buffer.from(b64, 'base64'));
  }

  async waitFor(predicateBody, { timeoutMs = 10000, intervalMs = 100, args = [] } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await this.execute(predicateBody, args);
        if (last) return last;
      } catch (error) {
        last = error; // a navigation in progress can fail a script; try again
      }
      await new Promise((r) => setTimeout(r, intervalMs));
    }
    throw new Error(`timed out waiting for: ${predicateBody} (last: ${last})`);
  }

  async waitForUrl(test, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    let last = '';
    while (Date.now() < deadline) {
      try {
        last = await this.url();
        if (test(last)) return last;
      } catch {
        // navigation in progress
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for the page address; last: ${last}`);
  }

  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base, method, path, payload, timeoutMs = 30000) {
  const response = await fetch(base + path, {
    method,
    headers: payload === undefined ? {} : { 'Content-Type': 'application/json' },
    body: payload === undefined ? undefined : JSON.stringify(payload),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let body;
  try {
    body = text ? JSON.parse(text) : {};
  } catch {
    body = { value: { error: 'bad response', message: text } };
  }
  if (!response.ok) throw new WebDriverError(response.status, body);
  return body;
}
