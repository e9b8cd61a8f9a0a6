// The sign-in page as a document: the ids the script relies on, nothing loaded from elsewhere, the
// logo asset's format, and the look the style sheet gives it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { Environment, PAGE_ORIGIN, PAGE_URL } from './harness.mjs';

const SRC = new URL('../../src/', import.meta.url);
const html = readFileSync(new URL('index.html', SRC), 'utf8');

const REQUIRED_IDS = [
  'error-message',
  'login-form',
  'email',
  'password',
  'forgot-password-link',
  'login-btn',
  'login-btn-text',
  'login-spinner',
  'signup-link',
];

test('every id the script uses exists exactly once', () => {
  const ids = [...html.matchAll(/\sid="([^"]*)"/g)].map((m) => m[1]);
  for (const id of REQUIRED_IDS) {
    assert.equal(ids.filter((x) => x === id).length, 1, `id ${id}`);
  }
});

test('the page references nothing outside itself', () => {
  assert.doesNotMatch(html, /<link\b|@import|url\(/i);
  const references = [...html.matchAll(/\s(?:src|href|action|srcset|data)="([^"]*)"/gi)].map((m) => m[1]);
  assert.deepEqual(references.sort(), ['#', '#', 'login.js', 'logo.png']);
});

test('the logo is a 100x100 8-bit RGBA PNG with an sRGB chunk', () => {
  const png = readFileSync(new URL('logo.png', SRC));
  assert.deepEqual(png.subarray(0, 8), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    chunks.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const ihdr = chunks[0];
  assert.equal(ihdr.type, 'IHDR');
  assert.deepEqual([ihdr.data.readUInt32BE(0), ihdr.data.readUInt32BE(4), ihdr.data[8], ihdr.data[9]], [100, 100, 8, 6]);
  assert.ok(chunks.some((c) => c.type === 'sRGB'));
});

const env = new Environment();
before(() => env.start());
after(() => env.stop());

test('in the browser: three requests, the script last, the look of the page', async () => {
  const session = await env.open();
  const requested = [];
  session.page.on('request', (r) => requested.push(r.url()));
  await session.goto();
  await session.page.waitForFunction(() => document.querySelector('.logo img').complete);
  await session.settle();
  assert.deepEqual(
    requested.filter((u) => !u.endsWith('/favicon.ico')).sort(),
    [PAGE_URL, `${PAGE_ORIGIN}/login.js`, `${PAGE_ORIGIN}/logo.png`],
  );

  const look = await session.page.evaluate(() => {
    const style = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
    const last = document.body.lastElementChild;
    const logo = document.querySelector('.logo img');
    return {
      lastElement: [last.tagName, last.type, last.getAttribute('src')],
      logo: [logo.naturalWidth, logo.naturalHeight, logo.width, logo.height],
      title: document.title,
      texts: [...document.querySelectorAll('h1, .logo p, label, #login-btn-text, .forgot-password a')].map((e) => e.textContent),
      footer: document.querySelector('.footer').textContent,
      bodyBackground: style('body', 'backgroundImage'),
      containerMax: style('.login-container', 'maxWidth'),
      heading: style('.logo h1', 'color'),
      button: style('#login-btn', 'backgroundColor'),
      errorDisplay: style('#error-message', 'display'),
      spinner: [style('#login-spinner', 'display'), style('#login-spinner', 'animationName')],
    };
  });
  assert.deepEqual(look, {
    lastElement: ['SCRIPT', 'module', 'login.js'],
    logo: [100, 100, 80, 80],
    title: 'Quillmere - Login',
    texts: ['Quillmere', 'Desktop App', 'v1.0.3', 'Email', 'Password', 'Forgot password?', 'Sign In'],
    footer: "Don't have an account? Sign up free",
    bodyBackground: 'linear-gradient(135deg, rgb(15, 23, 42) 0%, rgb(30, 41, 59) 100%)',
    containerMax: '420px',
    heading: 'rgb(16, 185, 129)',
    button: 'rgb(16, 185, 129)',
    errorDisplay: 'none',
    spinner: ['none', 'spin'],
  });

  // The disabled look wins over the pointer's.
  await session.page.evaluate(() => (document.getElementById('login-btn').disabled = true));
  await session.page.hover('#login-btn', { force: true });
  await session.page.waitForFunction(
    () => getComputedStyle(document.getElementById('login-btn')).backgroundColor === 'rgb(51, 65, 85)',
  );
  assert.equal(await session.page.$eval('#login-btn', (b) => getComputedStyle(b).cursor), 'not-allowed');
  await session.close();
});
