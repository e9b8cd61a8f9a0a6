// The stand-in service on localhost:5052 (the test build's service origin), with its control API.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';

import { ROOT } from './harness.mjs';

export const SERVICE = 'http://localhost:5052';

export async function startService() {
  const child = spawn(process.execPath, [path.join(ROOT, 'tests/fake-service/service.mjs'), '--port', '5052', '--control'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  await new Promise((resolve, reject) => {
    child.stdout.setEncoding('utf8').on('data', (c) => {
      output += c;
      if (output.includes('listening on')) resolve();
    });
    child.stderr.setEncoding('utf8').on('data', (c) => (output += c));
    child.once('exit', (code) => reject(new Error(`service exited with ${code}: ${output}`)));
  });
  return {
    async requests() {
      const response = await fetch(`${SERVICE}/__requests`);
      return response.json();
    },
    async control(settings) {
      const response = await fetch(`${SERVICE}/__control`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(settings),
      });
      if (!response.ok) throw new Error(`control request failed: ${response.status}`);
    },
    async reset() {
      await fetch(`${SERVICE}/__reset`, { method: 'POST' });
    },
    async stop() {
      if (child.exitCode !== null) return;
      const exited = once(child, 'exit');
      child.kill('SIGTERM');
      await exited;
    },
  };
}
