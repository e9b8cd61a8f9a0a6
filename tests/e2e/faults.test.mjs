// The application under faults of its surroundings: a home folder it cannot write, a full or
// read-only file system at HOME, a standard output that is closed or whose reader has gone, and
// two copies sharing one HOME. The faults that need mounts or a second user need root; without it
// they are skipped.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP, ensureDisplay, launchWithDriver, makeProfile } from './lib/harness.mjs';

const NOBODY = 65534;
const CREATED = 'Logout flag created at: ';
const isRoot = process.getuid?.() === 0;

// Whether this process may mount a tmpfs (root, and not in a container that forbids it).
function canMount() {
  if (!isRoot) return false;
  const probe = makeProfile();
  try {
    const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', probe.home]).status === 0;
    if (mounted) spawnSync('umount', [probe.home]);
    return mounted;
  } finally {
    probe.remove();
  }
}

// Whether a command started as nobody runs at all (setpriv present, the program readable).
function canDropToNobody() {
  if (!isRoot) return false;
  const args = ['--reuid', String(NOBODY), '--regid', String(NOBODY), '--clear-groups', 'test', '-x', APP];
  return spawnSync('setpriv', args).status === 0;
}

before(ensureDisplay);

const mountSkip = canMount() ? false : 'needs root and permission to mount a tmpfs';
const nobodySkip = canDropToNobody() ? false : 'needs root and setpriv to run the program as nobody';

function mountTmpfs(dir, options) {
  const result = spawnSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', dir], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`mount ${dir}: ${result.stderr}`);
}

function unmount(dir) {
  for (let attempt = 0; attempt < 20; attempt += 1) {
    if (spawnSync('umount', [dir]).status === 0) return;
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 250);
  }
  spawnSync('umount', ['-l', dir]); // something still holds it: detach it at least
}

// Fills the file system holding `dir` until a write is refused for lack of space.
function fill(dir) {
  try {
    writeFileSync(path.join(dir, 'filler'), Buffer.alloc(4 << 20));
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  }
}

// Starts the program through a wrapper script written into the profile, which runs `prelude`.
async function launchBinary(profile, prelude, { env = {} } = {}) {
  const binary = path.join(profile.dir, 'launch.sh');
  const pidFile = path.join(profile.dir, 'launch.pid');
  // The wrapper's process id becomes the program's (or its first runner's) through exec.
  writeFileSync(binary, `#!/bin/bash\necho $$ > '${pidFile}'\n${prelude}\n`, { mode: 0o755 });
  const app = await launchWithDriver(profile, { env, binary });
  return {
    session: app.session,
    output: () => app.stdout() + app.stderr(),
    invoke: (command) => app.session.evalPromise(`qmBridge.core.invoke(${JSON.stringify(command)})`),
    async close() {
      try {
        await app.close();
      } finally {
        killLeftover(pidFile);
      }
    },
  };
}

function killLeftover(pidFile) {
  const pid = existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8')) : 0;
  if (!pid) return;
  // Only while that process id is still one of ours (the program or the runner around it).
  const command = existsSync(`/proc/${pid}/cmdline`) ? readFileSync(`/proc/${pid}/cmdline`, 'utf8') : '';
  if (!command.includes(APP) && !command.includes('dbus-run-session')) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already ended
  }
}

const runProgram = `exec ${JSON.stringify(APP)}`;

describe('a flag that cannot be written', () => {
  // Each case prepares the profile and gives the wrapper's script; the page's handle_logout must
  // reject with the system's text for the error, and print nothing.
  const cases = [
    {
      fault: 'a home folder the user may not write (the program runs as nobody)',
      skip: nobodySkip,
      expected: /^Permission denied \(os error 13\)$/,
      prepare(profile) {
        // Everything but HOME belongs to nobody; HOME stays root's, mode 0755.
        chmodSync(profile.dir, 0o755);
        for (const dir of ['data', 'cache', 'config', 'runtime']) chownTree(path.join(profile.dir, dir));
        chmodSync(profile.home, 0o755);
        // The session bus is root's; the program gets one of its own.
        return `exec setpriv --reuid=${NOBODY} --regid=${NOBODY} --clear-groups -- dbus-run-session -- ${JSON.stringify(APP)}`;
      },
      flagAfter: false,
    },
    {
      fault: 'a full file system at HOME',
      skip: mountSkip,
      expected: /^No space left on device \(os error 28\)$/,
      prepare(profile) {
        mountTmpfs(profile.home, 'size=64k,mode=0700');
        fill(profile.home);
        return runProgram;
      },
      // The file was created before the write failed, and only presence counts.
      flagAfter: true,
    },
    {
      fault: 'a read-only file system at HOME',
      skip: mountSkip,
      expected: /^Read-only file system \(os error 30\)$/,
      prepare(profile) {
        mountTmpfs(profile.home, 'ro,size=64k,mode=0755');
        return runProgram;
      },
      flagAfter: false,
    },
  ];

  for (const { fault, skip, expected, prepare, flagAfter } of cases) {
    test(`${fault}: handle_logout rejects with the system's text`, { skip }, async () => {
      const profile = makeProfile();
      let app;
      try {
        app = await launchBinary(profile, prepare(profile));
        const answer = await app.invoke('handle_logout');
        assert.equal(answer.ok, false, JSON.stringify(answer));
        assert.match(answer.error, expected);
        assert.equal(existsSync(profile.flagPath), flagAfter);
        assert.deepEqual(await app.invoke('check_logout_flag'), { ok: true, value: flagAfter });
        assert.ok(!app.output().includes(CREATED), app.output());
      } finally {
        await app?.close();
        if (spawnSync('mountpoint', ['-q', profile.home]).status === 0) unmount(profile.home);
        profile.remove();
      }
    });
  }
});

function chownTree(dir) {
  spawnSync('chown', ['-R', `${NOBODY}:${NOBODY}`, dir]);
  chownSync(dir, NOBODY, NOBODY);
}

describe('standard output that cannot be written', () => {
  const cases = [
    // With descriptor 1 closed, the next descriptor the program opens becomes number 1: the status
    // lines must not end up in it (it turns out to be the X connection, and the window hangs).
    { what: 'closed', prelude: `exec 1>&-\n${runProgram}` },
    // The reader of the pipe is gone before the program's first status line.
    { what: 'a pipe whose reader has gone', prelude: `exec 1> >(exit 0)\nsleep 0.2\n${runProgram}` },
  ];
  for (const { what, prelude } of cases) {
    test(`${what}: the commands still work and the window goes on`, async () => {
      const profile = makeProfile();
      let app;
      try {
        app = await launchBinary(profile, prelude);
        for (let round = 0; round < 2; round += 1) {
          assert.deepEqual(await app.invoke('handle_logout'), { ok: true, value: null });
          assert.equal(readFileSync(profile.flagPath, 'utf8'), 'logout');
          assert.deepEqual(await app.invoke('check_logout_flag'), { ok: true, value: true });
          assert.equal(existsSync(profile.flagPath), false);
        }
        assert.equal(await app.session.execute('return document.title'), 'Quillmere - Login');
        // The window still talks to the display: a resize goes through and reaches the page.
        await app.session.cmd('POST', '/window/rect', { width: 1500, height: 900 });
        await app.session.waitFor('return innerWidth > 1280', { timeoutMs: 5000 });
      } finally {
        await app?.close();
        profile.remove();
      }
    });
  }
});

describe('two copies sharing one HOME', () => {
  let profile;
  let first;
  let second;
  before(async () => {
    profile = makeProfile();
    first = await launchBinary(profile, runProgram);
    second = await launchBinary(profile, runProgram);
  });
  after(async () => {
    await first?.close();
    await second?.close();
    profile?.remove();
  });

  test('a sign-out in one is seen, once, by the other', async () => {
    assert.deepEqual(await first.invoke('handle_logout'), { ok: true, value: null });
    assert.deepEqual(await second.invoke('check_logout_flag'), { ok: true, value: true });
    assert.deepEqual(await first.invoke('check_logout_flag'), { ok: true, value: false });
    assert.equal(existsSync(profile.flagPath), false);
  });

  test('both copies keep running', async () => {
    for (const app of [first, second]) {
      assert.equal(await app.session.execute('return location.href'), 'quillmere://localhost/index.html');
    }
  });
});
