// Process-tree figures from /proc: descendants, resident memory, CPU time; and a clean stop.

import { readFileSync, readdirSync } from 'node:fs';

const CLOCK_TICKS_PER_SECOND = 100; // USER_HZ on Linux

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command name is in parentheses and may hold spaces; the fields after it are fixed.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), utime: Number(fields[11]), stime: Number(fields[12]) };
  } catch {
    return null; // gone
  }
}

function commandName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// Every live descendant of `root` (children, grandchildren, ...), not `root` itself.
export function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(entry);
    if (stat === null) continue;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(entry));
  }
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Resident set size in KiB (VmRSS), 0 when the process is gone.
export function rssKiB(pid) {
  try {
    const match = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

export function memoryOfTree(root) {
  const children = descendants(root);
  return {
    uiKiB: rssKiB(root),
    childrenKiB: children.reduce((sum, pid) => sum + rssKiB(pid), 0),
    children: children.map((pid) => commandName(pid)),
  };
}

// utime + stime of the process and its descendants, per pid, in milliseconds.
export function cpuOfTree(root) {
  const times = new Map();
  for (const pid of [root, ...descendants(root)]) {
    const stat = readStat(pid);
    if (stat !== null) times.set(pid, ((stat.utime + stat.stime) * 1000) / CLOCK_TICKS_PER_SECOND);
  }
  return times;
}

// CPU milliseconds the tree spent between two samples (processes that started in between count
// from zero).
export function cpuBetween(before, after) {
  let total = 0;
  for (const [pid, ms] of after) total += ms - (before.get(pid) ?? 0);
  return total;
}

function alive(pid) {
  return readStat(pid) !== null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Stops a program this runner started and waits until its helper processes are gone too, so the
// next run starts on a quiet machine. Helpers that outlive their parent by 5 s are killed.
export async function stopTree(child, exited) {
  const helpers = descendants(child.pid);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
  const deadline = Date.now() + 5000;
  while (helpers.some(alive) && Date.now() < deadline) await sleep(20);
  for (const pid of helpers.filter(alive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
