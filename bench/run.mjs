// Start-up, memory, bridge, asset and size figures of the program, each next to WebKit's own
// MiniBrowser measured in the same run. Prints one table; asserts nothing.
//
//   node bench/run.mjs [--runs 9] [--warmup 1] [--idle-runs N] [--no-build]
//                      [--app PATH] [--automation-app PATH] [--assets-bench PATH]
//                      [--service-port 5071] [--app-env NAME=VALUE ...] [--json FILE]
//
// The whole run happens inside one session bus (dbus-run-session), on a virtual display of its
// own, with throw-away HOME and XDG folders per program and scenario; the program and MiniBrowser
// alternate run by run (the order flips every round) so that machine load falls on both alike.

import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { freePort, startXvfb } from '../tests/e2e/lib/harness.mjs';
import { Session } from '../tests/e2e/lib/webdriver.mjs';
import { cpuBetween, cpuOfTree, memoryOfTree, stopTree } from './lib/procs.mjs';
import { startReferencePages } from './lib/reference_pages.mjs';
import { formatSeries, quantile, ratio, renderTable, summary } from './lib/stats.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const STORED_TOKEN = 'bench-stored-session-token';
const BRIDGE_WARMUP_CALLS = 200;
const BRIDGE_CALLS = 2000;
const IDLE_SETTLE_MS = 2000;
const IDLE_WINDOW_MS = 10000;
const RUN_TIMEOUT_MS = 30000;
const REQUEST_POLL_MS = 5;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const log = (text) => process.stderr.write(`${text}\n`);
const msSince = (t0, t1) => Number(t1 - t0) / 1e6;

function parseArgs(argv) {
  const options = {
    runs: 9,
    warmup: 1,
    idleRuns: null,
    build: true,
    app: null,
    automationApp: null,
    assetsBench: null,
    servicePort: 5071,
    appEnv: {},
    json: null,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      i += 1;
      return argv[i];
    };
    if (arg === '--runs') options.runs = Number(value());
    else if (arg === '--warmup') options.warmup = Number(value());
    else if (arg === '--idle-runs') options.idleRuns = Number(value());
    else if (arg === '--no-build') options.build = false;
    else if (arg === '--app') options.app = path.resolve(value());
    else if (arg === '--automation-app') options.automationApp = path.resolve(value());
    else if (arg === '--assets-bench') options.assetsBench = path.resolve(value());
    else if (arg === '--service-port') options.servicePort = Number(value());
    else if (arg === '--json') options.json = path.resolve(value());
    else if (arg === '--app-env') {
      const [name, ...rest] = value().split('=');
      options.appEnv[name] = rest.join('=');
    } else throw new Error(`unknown option ${arg}`);
  }
  if (!Number.isInteger(options.runs) || options.runs < 1) throw new Error('--runs must be a positive integer');
  if (!Number.isInteger(options.servicePort) || options.servicePort < 1 || options.servicePort > 65535) {
    throw new Error('--service-port must be a port number');
  }
  options.idleRuns ??= options.runs;
  return options;
}

// --- building ---------------------------------------------------------------------------------

function cmake(args) {
  const result = spawnSync('cmake', args, { stdio: ['ignore', 'inherit', 'inherit'] });
  if (result.status !== 0) throw new Error(`cmake ${args.join(' ')} failed`);
}

// Two builds of our own: the release program (what users run) and the automation build that
// WebKitWebDriver can drive for the bridge figures. Both talk to the stand-in on servicePort.
function build(options) {
  const origin = `http://localhost:${options.servicePort}`;
  const release = path.join(ROOT, 'build/bench-release');
  const automation = path.join(ROOT, 'build/bench-automation');
  log('building the release program and the automation build (ninja, -j2) ...');
  cmake(['-S', ROOT, '-B', release, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', `-DQUILLMERE_SERVICE_ORIGIN=${origin}`]);
  cmake(['--build', release, '-j2', '--target', 'quillmere', 'assets_bench']);
  cmake([
    '-S', ROOT, '-B', automation, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    '-DQUILLMERE_AUTOMATION=ON', '-DQUILLMERE_TESTS=OFF', `-DQUILLMERE_SERVICE_ORIGIN=${origin}`,
  ]);
  cmake(['--build', automation, '-j2', '--target', 'quillmere']);
  options.app ??= path.join(release, 'host/quillmere');
  options.assetsBench ??= path.join(release, 'tests/bench/assets_bench');
  options.automationApp ??= path.join(automation, 'host/quillmere');
}

// --- environment: display, profiles, servers, paint probe -------------------------------------

function makeProfile(base, name, display) {
  const dir = path.join(base, name);
  const env = { ...process.env, DISPLAY: display };
  for (const [variable, sub] of [
    ['HOME', 'home'],
    ['XDG_DATA_HOME', 'data'],
    ['XDG_CACHE_HOME', 'cache'],
    ['XDG_CONFIG_HOME', 'config'],
    ['XDG_RUNTIME_DIR', 'runtime'],
  ]) {
    env[variable] = path.join(dir, sub);
    mkdirSync(env[variable], { recursive: true, mode: 0o700 });
  }
  return { name, env };
}

async function portTaken(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(true));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(false)));
  });
}

async function startService(port) {
  if (await portTaken(port)) throw new Error(`port ${port} is in use; pick another with --service-port`);
  const child = spawn(process.execPath, [path.join(ROOT, 'tests/fake-service/service.mjs'), '--port', String(port), '--control'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      if (String(chunk).includes('listening')) resolve();
    });
    child.on('exit', (code) => reject(new Error(`the stand-in service exited with ${code}`)));
  });
  process.on('exit', () => child.kill('SIGTERM')); // also when the run fails half-way
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    reset: () => fetch(`${base}/__reset`, { method: 'POST' }),
    requests: async () => (await fetch(`${base}/__requests`)).json(),
    stop: () => child.kill('SIGTERM'),
  };
}

// A long-lived helper that watches the screen for the page's background (see paint_probe.py).
async function startProbe(display) {
  const child = spawn('python3', [path.join(ROOT, 'bench/paint_probe.py')], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  if ((await next()) !== 'ready') throw new Error('the paint probe could not open the display');
  return {
    // Resolves with the CLOCK_MONOTONIC time of the first painted frame, or null on time-out.
    watch(timeoutMs) {
      const answer = next();
      child.stdin.write(`watch ${timeoutMs}\n`);
      return answer.then((line) => (line.startsWith('painted ') ? BigInt(line.split(' ')[1]) : null));
    },
    count() {
      const answer = next();
      child.stdin.write('count\n');
      return answer.then((line) => Number(line.split(' ')[1]));
    },
    stop: () => child.stdin.end('quit\n'),
  };
}

function launch(command, args, env) {
  const t0 = process.hrtime.bigint();
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    if (stderr.length < 4000) stderr += chunk;
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { child, t0, exited, stderr: () => stderr };
}

// --- one measured start -----------------------------------------------------------------------

function isBridgeRequest(entry) {
  return entry.method === 'GET' && entry.path.startsWith('/auth/bridge?desktop_client=1');
}

// exec → the stand-in service has received the bridge request. The log is polled every 5 ms; the
// time taken is when the poll that found it was sent, so the error is at most one poll interval.
async function measureHandOver(target, service) {
  await service.reset();
  const run = launch(target.command, target.args, target.env);
  const deadline = Date.now() + RUN_TIMEOUT_MS;
  let found = null;
  while (found === null && Date.now() < deadline) {
    const sentAt = process.hrtime.bigint();
    if ((await service.requests()).some(isBridgeRequest)) found = sentAt;
    else await sleep(REQUEST_POLL_MS);
  }
  await stopTree(run.child, run.exited);
  if (found === null) throw new Error(`${target.label}: no bridge request within ${RUN_TIMEOUT_MS} ms\n${run.stderr()}`);
  return msSince(run.t0, found);
}

// exec → first painted frame of the sign-in page; memory at that moment; then, optionally, the
// CPU time of the whole process tree over 10 s of idling.
async function measureColdPage(target, probe, withIdle) {
  const run = launch(target.command, target.args, target.env);
  const painted = await probe.watch(RUN_TIMEOUT_MS);
  const memory = memoryOfTree(run.child.pid);
  let idleMs = null;
  if (painted !== null && withIdle) {
    await sleep(IDLE_SETTLE_MS);
    const before = cpuOfTree(run.child.pid);
    await sleep(IDLE_WINDOW_MS);
    idleMs = cpuBetween(before, cpuOfTree(run.child.pid));
  }
  await stopTree(run.child, run.exited);
  if (painted === null) throw new Error(`${target.label}: the sign-in page did not paint within ${RUN_TIMEOUT_MS} ms\n${run.stderr()}`);
  return { paintMs: msSince(run.t0, painted), ...memory, idleMs, trace: startupTrace(run) };
}

// The program's start-up trace lines (QUILLMERE_STARTUP_TRACE): ms from exec to the first time
// each step was reached.
function startupTrace(run) {
  const steps = {};
  for (const [, ns, step] of run.stderr().matchAll(/^startup-trace (\d+) (.+)$/gm)) {
    if (!(step in steps)) steps[step] = msSince(run.t0, BigInt(ns));
  }
  return steps;
}

// --- one-off steps: stored sessions, bridge round trips, asset serving, size ------------------

async function withDriver(profile, app, body) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: profile.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  try {
    for (let attempt = 0; ; attempt += 1) {
      try {
        if ((await fetch(`${base}/status`)).ok) break;
      } catch {
        if (attempt > 200) throw new Error('WebKitWebDriver did not start');
      }
      await sleep(50);
    }
    const session = await Session.create(base, { 'webkitgtk:browserOptions': { binary: app, args: [] } });
    try {
      await session.waitFor('return document.readyState === "complete" && location.protocol === "quillmere:"', {
        timeoutMs: RUN_TIMEOUT_MS,
      });
      return await body(session);
    } finally {
      await session.delete().catch(() => {});
    }
  } finally {
    driver.kill('SIGTERM');
    await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.on('exit', resolve)));
  }
}

// Stores the session that the hand-over runs resume (in the sign-in page), then runs batches of
// 2,000 sequential check_logout_flag invokes, each timed with performance.now(). The loop runs in
// an empty loopback page of the window that is cross-origin isolated: WebKit reads the clock to
// 20 µs there, but only to 1 ms in the sign-in page, too coarse for a sub-millisecond call. The
// bridge and the command are the same in every page of the window.
async function bridgeRoundTrips(profile, app, batches, isolatedPage) {
  return withDriver(profile, app, async (session) => {
    const stored = await session.execute(
      `localStorage.setItem('token', arguments[0]); return localStorage.getItem('token') === arguments[0];`,
      [STORED_TOKEN],
    );
    if (!stored) throw new Error("could not store the session token in the program's page storage");
    // Give WebKit a moment to write the page storage before the page goes.
    await sleep(1000);

    await session.navigate(isolatedPage);
    const ready = await session.execute(
      'return self.crossOriginIsolated === true && typeof window.qmBridge === "object" && window.qmBridge !== null',
    );
    if (!ready) throw new Error('the timing page is not cross-origin isolated or has no host bridge');
    await session.cmd('POST', '/timeouts', { script: 600000 });
    const results = [];
    for (let batch = 0; batch < batches; batch += 1) {
      const outcome = await session.executeAsync(
        `const [warmup, calls, done] = arguments;
         (async () => {
           const core = window.qmBridge.core;
           for (let i = 0; i < warmup; i += 1) await core.invoke('check_logout_flag', {});
           const samples = new Array(calls);
           const start = performance.now();
           for (let i = 0; i < calls; i += 1) {
             const t = performance.now();
             await core.invoke('check_logout_flag', {});
             samples[i] = performance.now() - t;
           }
           done({ ok: true, samples, totalMs: performance.now() - start });
         })().catch((error) => done({ ok: false, error: String(error) }));`,
        [BRIDGE_WARMUP_CALLS, BRIDGE_CALLS],
      );
      if (!outcome.ok) throw new Error(`bridge loop failed: ${outcome.error}`);
      results.push(outcome);
    }
    return results;
  });
}

async function seedReferenceSession(target, pages) {
  const run = launch(target.command, [`${pages.base}/seed.html`], target.env);
  const deadline = Date.now() + RUN_TIMEOUT_MS;
  while (!pages.hits.some((hit) => hit.path === '/seeded') && Date.now() < deadline) await sleep(50);
  await sleep(1000);
  await stopTree(run.child, run.exited);
  const hit = pages.hits.find((h) => h.path === '/seeded');
  if (hit === undefined || !hit.search.includes('stored=true')) throw new Error('MiniBrowser did not store the session');
}

function assetServing(binary, repetitions) {
  const result = spawnSync(
    binary,
    ['--benchmark_format=json', `--benchmark_repetitions=${repetitions}`, '--benchmark_min_time=0.1'],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 },
  );
  if (result.status !== 0) throw new Error(`assets_bench failed: ${result.stderr}`);
  const byName = new Map();
  for (const entry of JSON.parse(result.stdout).benchmarks) {
    if (entry.run_type !== 'iteration') continue;
    const scale = { ns: 1e-3, us: 1, ms: 1e3 }[entry.time_unit];
    const name = entry.run_name.replace(/^serve\//, '');
    if (!byName.has(name)) byName.set(name, []);
    byName.get(name).push(entry.real_time * scale);
  }
  return byName;
}

function strippedSize(binary, scratch) {
  const copy = path.join(scratch, 'stripped');
  const result = spawnSync('strip', ['-o', copy, binary], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`strip failed: ${result.stderr}`);
  return statSync(copy).size / 1024;
}

function webkitVersion() {
  const result = spawnSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : 'unknown';
}

// --- the run ----------------------------------------------------------------------------------

async function main() {
  const options = parseArgs(process.argv.slice(2));
  if (options.build) build(options);
  for (const [what, file] of [
    ['--app', options.app],
    ['--automation-app', options.automationApp],
    ['--assets-bench', options.assetsBench],
  ]) {
    if (file === null) throw new Error(`${what} is needed with --no-build`);
    statSync(file);
  }

  const loadBefore = loadavg();
  const scratch = mkdtempSync(path.join(tmpdir(), 'qm-bench-'));
  const cleanups = [() => rmSync(scratch, { recursive: true, force: true })];
  try {
    const xvfb = await startXvfb();
    cleanups.unshift(xvfb.stop);
    const service = await startService(options.servicePort);
    cleanups.unshift(service.stop);
    const serviceOrigin = `http://localhost:${options.servicePort}`;
    const pages = await startReferencePages({ srcDir: path.join(ROOT, 'src'), serviceOrigin, token: STORED_TOKEN });
    cleanups.unshift(pages.close);
    const probe = await startProbe(xvfb.display);
    cleanups.unshift(probe.stop);

    const profile = (name) => makeProfile(scratch, name, xvfb.display);
    const app = (name) => ({
      label: 'Quillmere',
      command: options.app,
      args: [],
      env: { ...profile(name).env, ...options.appEnv },
    });
    const reference = (name) => ({
      label: 'MiniBrowser',
      command: MINIBROWSER,
      args: [`${pages.base}/index.html`],
      env: profile(name).env,
    });
    const targets = {
      handOver: { app: app('app-stored'), reference: reference('mb-stored') },
      cold: { app: app('app-cold'), reference: reference('mb-cold') },
    };
    targets.cold.app.env.QUILLMERE_STARTUP_TRACE = '1';

    log('bridge round trips over WebDriver (automation build), storing the session ...');
    const bridge = await bridgeRoundTrips(
      { env: targets.handOver.app.env },
      options.automationApp,
      options.runs,
      `${pages.base}/isolated.html`,
    );
    await seedReferenceSession(targets.handOver.reference, pages);

    const figures = { handOver: { app: [], reference: [] }, cold: { app: [], reference: [] } };
    const rounds = options.warmup + options.runs;
    for (let round = 0; round < rounds; round += 1) {
      const measured = round >= options.warmup;
      const order = round % 2 === 0 ? ['app', 'reference'] : ['reference', 'app'];
      const withIdle = measured && round - options.warmup < options.idleRuns;
      const line = [];
      for (const who of order) {
        const ms = await measureHandOver(targets.handOver[who], service);
        if (measured) figures.handOver[who].push(ms);
        line.push(`${who} hand-over ${ms.toFixed(0)} ms`);
      }
      for (const who of order) {
        const cold = await measureColdPage(targets.cold[who], probe, withIdle);
        if (measured) figures.cold[who].push(cold);
        line.push(
          `${who} paint ${cold.paintMs.toFixed(0)} ms rss ${cold.uiKiB}+${cold.childrenKiB} KiB` +
            (cold.idleMs === null ? '' : ` idle ${cold.idleMs.toFixed(0)} ms`),
        );
      }
      log(`${measured ? `run ${round - options.warmup + 1}` : 'warm-up'}: ${line.join(', ')}`);
    }

    log('asset serving (Google Benchmark) ...');
    const assets = assetServing(options.assetsBench, options.runs);
    const loadAfter = loadavg();

    const series = (list, pick) => summary(list.map(pick).filter((v) => v !== null));
    const mib = (kib) => kib / 1024;
    const f = figures;
    const p50s = bridge.map((b) => quantile(b.samples, 0.5));
    const p99s = bridge.map((b) => quantile(b.samples, 0.99));
    const means = bridge.map((b) => b.totalMs / BRIDGE_CALLS);
    // The clock's step in the timing page: the smallest gap between two distinct readings.
    const readings = [...new Set(bridge.flatMap((b) => b.samples.map((s) => Math.round(s * 1e6))))].sort((a, b) => a - b);
    const gaps = readings.slice(1).map((v, i) => v - readings[i]);
    const resolution = gaps.length > 0 ? Math.min(...gaps) / 1e6 : NaN;
    const appSize = strippedSize(options.app, scratch);
    const referenceSize = statSync(MINIBROWSER).size / 1024;

    const rows = [];
    const pair = (label, a, b, unit, digits, target) => rows.push([label, formatSeries(a, unit, digits), formatSeries(b, unit, digits), ratio(a, b), target]);
    pair('1. Stored-session hand-over: exec → bridge request at the service', summary(f.handOver.app), summary(f.handOver.reference), 'ms', 0, '≤ 0.80×');
    pair('2. Cold sign-in page: exec → first paint', series(f.cold.app, (c) => c.paintMs), series(f.cold.reference, (c) => c.paintMs), 'ms', 0, '');
    pair('3. RSS at first paint: UI process', series(f.cold.app, (c) => mib(c.uiKiB)), series(f.cold.reference, (c) => mib(c.uiKiB)), 'MiB', 1, '≤ 1.00×');
    pair('3. RSS at first paint: WebKit child processes (sum)', series(f.cold.app, (c) => mib(c.childrenKiB)), series(f.cold.reference, (c) => mib(c.childrenKiB)), 'MiB', 1, '');
    rows.push([`4. Bridge round trip p50 (${options.runs} × ${BRIDGE_CALLS} check_logout_flag)`, formatSeries(summary(p50s), 'ms', 3), '—', '—', '≤ 0.3 ms']);
    rows.push(['4. Bridge round trip p99', formatSeries(summary(p99s), 'ms', 3), '—', '—', '≤ 2 ms']);
    rows.push(['4. Bridge round trip mean (loop time / calls)', formatSeries(summary(means), 'ms', 3), '—', '—', '']);
    for (const [name, values] of assets) {
      const target = name.startsWith('index_html') ? '≤ 20 µs' : '';
      rows.push([`5. serve_builtin_request ${name}`, formatSeries(summary(values), 'µs', 2), '—', '—', target]);
    }
    pair('6. Executable, stripped', appSize, referenceSize, 'KiB', 0, '≤ 512 KiB');
    pair(`6. Idle CPU of the process tree over ${IDLE_WINDOW_MS / 1000} s after load`, series(f.cold.app, (c) => c.idleMs), series(f.cold.reference, (c) => c.idleMs), 'ms', 0, '≈ 0');

    const header = ['Figure', 'Quillmere: median [min–max]', 'MiniBrowser: median [min–max]', 'Ratio', 'Target'];
    const childNames = [...new Set(f.cold.app.flatMap((c) => c.children))].join(', ');
    process.stdout.write(
      `\nQuillmere vs MiniBrowser (WebKitGTK ${webkitVersion()}), ${options.runs} runs each after ${options.warmup} warm-up, ` +
        `alternating; ${cpus().length} CPUs; load average ${loadBefore[0].toFixed(2)} before, ${loadAfter[0].toFixed(2)} after\n` +
        `idle CPU from ${Math.min(options.idleRuns, options.runs)} runs; timer step seen in the page: ${resolution.toFixed(4)} ms; ` +
        `program's WebKit children: ${childNames}\n` +
        (Object.keys(options.appEnv).length ? `program environment: ${JSON.stringify(options.appEnv)}\n` : '') +
        '\n' + renderTable(header, rows) + '\n',
    );
    const traced = [...new Set(f.cold.app.flatMap((c) => Object.keys(c.trace)))].map((step) => [
      step,
      series(f.cold.app, (c) => c.trace[step] ?? null),
    ]);
    traced.push(['first paint on the screen', series(f.cold.app, (c) => c.paintMs)]);
    traced.sort((a, b) => a[1].median - b[1].median);
    const traceRows = traced.map(([step, values], i) => [
      step,
      formatSeries(values, 'ms', 1),
      i === 0 ? '' : `+${(values.median - traced[i - 1][1].median).toFixed(1)} ms`,
    ]);
    process.stdout.write(
      '\nStart-up trace of the program (cold sign-in page runs): time from exec to each step\n\n' +
        renderTable(['Step', 'median [min–max]', 'since the step before'], traceRows) + '\n',
    );
    if (options.json !== null) {
      writeFileSync(options.json, JSON.stringify({ options, figures, bridge: { p50s, p99s, means }, assets: Object.fromEntries(assets), appSize, referenceSize, loadBefore, loadAfter }, null, 2));
    }
  } finally {
    for (const cleanup of cleanups) {
      try {
        await cleanup();
      } catch {
        // best effort
      }
    }
  }
}

// One session bus around the whole run, as on a desktop: without it every GTK process would start
// a bus of its own. The accessibility bus it activates at the first start then serves every run;
// a runtime folder of its own keeps its socket apart from other sessions' on the machine.
if (process.env.QM_BENCH_SESSION_BUS === undefined) {
  const runtime = mkdtempSync(path.join(tmpdir(), 'qm-bench-runtime-'));
  const child = spawn('dbus-run-session', ['--', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    env: { ...process.env, QM_BENCH_SESSION_BUS: '1', XDG_RUNTIME_DIR: runtime },
    stdio: 'inherit',
  });
  child.on('exit', (code, signal) => {
    rmSync(runtime, { recursive: true, force: true });
    process.exit(code ?? (signal ? 1 : 0));
  });
} else {
  main().catch((error) => {
    process.stderr.write(`benchmark failed: ${error.stack ?? error}\n`);
    process.exitCode = 1;
  });
}
