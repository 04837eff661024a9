// What the flow-control tests allow the host, in both hosts: its resident
// size during the flood, and its growth while the page does not read.

import { readdirSync, readFileSync } from 'node:fs';

// The address sanitizer's shadow memory counts in the host's resident size.
export const MAX_HOST_RSS_MB = 300 * Number(process.env.ZEMBRIK_RSS_SCALE ?? 1);
export const MAX_PAUSED_GROWTH_MB = 64;
export const SAMPLE_MS = 200;

export const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

/** The processes below `pid`, each with its name (the kernel's "comm", at most 15 characters). */
export function descendants(pid) {
  const processes = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // "pid (comm) state ppid ...": the name may hold spaces, so split after its ")".
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      processes.push({ pid: Number(entry), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) });
    } catch {
      // Gone meanwhile.
    }
  }
  const parentOf = new Map(processes.map((process) => [process.pid, process.ppid]));
  const below = (child) => {
    for (let at = parentOf.get(child), hops = 0; at !== undefined && hops < 64; at = parentOf.get(at), hops++) if (at === pid) return true;
    return false;
  };
  return processes.filter((process) => below(process.pid));
}

/**
 * The outside half of the cases' checkpoints (flowCases.ts): samples the
 * host's peak from "flood-start" to "flood-end", and between "paused" and
 * "pause-over" checks that the host stayed put and the paused run's `seq`
 * still runs (blocked on its write). `failures` collects what went wrong.
 */
export function hostWatch(pid) {
  let peak = 0;
  let sampler = null;
  let pausedAt = 0;
  const failures = [];
  const step = (name) => {
    if (name === 'flood-start') sampler = setInterval(() => (peak = Math.max(peak, rssMb(pid))), SAMPLE_MS);
    if (name === 'flood-end') {
      clearInterval(sampler);
      if (peak > MAX_HOST_RSS_MB) failures.push(`the host grew to ${Math.round(peak)} MB`);
    }
    if (name === 'paused') pausedAt = rssMb(pid);
    if (name === 'pause-over') {
      const grown = rssMb(pid) - pausedAt;
      if (grown > MAX_PAUSED_GROWTH_MB) failures.push(`the host grew by ${Math.round(grown)} MB while the page was paused`);
      if (!descendants(pid).some((process) => process.comm === 'seq')) failures.push('the shell ran on while the page was paused');
    }
  };
  return { step, failures, peak: () => peak, stop: () => clearInterval(sampler) };
}
