#!/usr/bin/env node
// The flow-control cases of terminal-flow.mjs in the desktop window (run it
// under tests/peers/with-xvfb.sh): the page runs them by itself (flowCases.ts)
// and logs each checkpoint and its outcome; this reads the log, looks at the
// host and the page's web process at the checkpoints, and gives the verdict.
//
//   node e2e/terminal-flow-desktop.mjs <path of the corvix binary>

import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { descendants, hostWatch, rssMb, SAMPLE_MS } from './flowBounds.mjs';
import { Failure, runScript, temporaryFolder } from './serveHarness.mjs';

const NAME = 'terminal-flow';
const WHOLE_RUN_MS = 280_000;
// WebKit keeps no JS heap figure for the page; its web process's resident size
// stands in. Its peak is the engine's own (about 180 MB of mapped libraries and
// 150-350 MB of heap before the flood), what the page keeps (two scrollbacks,
// the cases' copies of the run) and the flood's garbage that the collector and
// the allocator have not given back yet. That last part follows the
// collector's timing, 300-600 MB a cycle: the peak wanders between 790 and
// 960 MB on 2 to 13 cores, loaded or not, and reached 1525 MB once in a full
// parallel run. The bound is for what grows with the output: the cases print
// 4 million lines, and a page that kept a screen row per line (about 2 KB at
// this width) would pass gigabytes. 2000 MB leaves room for a late collection.
const MAX_WEB_PROCESS_RSS_MB = 2000 * Number(process.env.ZEMBRIK_RSS_SCALE ?? 1);

/** The resident sizes of the host's WebKit web processes, in MB. */
const webProcessRss = (pid) =>
  descendants(pid)
    .filter((process) => process.comm === 'WebKitWebProces')
    .map((process) => {
      try {
        return rssMb(process.pid);
      } catch {
        return 0;
      }
    });

function run(binary) {
  const scratch = temporaryFolder('corvix-flow-desktop-');
  const dirs = Object.fromEntries(['data', 'config', 'cache', 'runtime', 'home'].map((name) => [name, join(scratch, name)]));
  for (const dir of Object.values(dirs)) mkdirSync(dir);
  chmodSync(dirs.runtime, 0o700);
  const app = spawn(binary, [], {
    env: {
      ...process.env,
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
      ZEMBRIK_PAGE_QUERY: `e2e=terminal&check=${NAME}`,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const watch = hostWatch(app.pid);
  let pagePeak = 0;
  const pageSampler = setInterval(() => (pagePeak = Math.max(pagePeak, ...webProcessRss(app.pid))), SAMPLE_MS);
  return new Promise((resolve, reject) => {
    const finish = (outcome) => {
      clearInterval(pageSampler);
      watch.stop();
      app.kill('SIGTERM');
      outcome();
    };
    let tail = '';
    const onLine = (line) => {
      tail = `${tail}${line}\n`.slice(-4000);
      const at = line.indexOf(`${NAME}: `);
      if (at < 0) return;
      const said = line.slice(at + NAME.length + 2);
      if (said.startsWith('checkpoint ')) return watch.step(said.slice('checkpoint '.length).trim());
      if (said.startsWith('failed: ')) return finish(() => reject(new Failure(said.slice('failed: '.length))));
      if (!said.startsWith('passed')) return;
      const failures = [...watch.failures];
      if (pagePeak > MAX_WEB_PROCESS_RSS_MB) failures.push(`the page's web process grew to ${Math.round(pagePeak)} MB`);
      finish(() =>
        failures.length > 0
          ? reject(new Failure(failures.join('; ')))
          : resolve(`${said.slice('passed, '.length)}, host peak ${Math.round(watch.peak())} MB, web process peak ${Math.round(pagePeak)} MB`),
      );
    };
    createInterface({ input: app.stdout }).on('line', onLine);
    createInterface({ input: app.stderr }).on('line', onLine);
    app.on('exit', (code, signal) => finish(() => reject(new Failure(`corvix exited (code ${code}, signal ${signal})\n${tail}`))));
  });
}

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: terminal-flow-desktop.mjs <corvix binary>');
  process.exit(2);
}
runScript(`${NAME}-desktop`, WHOLE_RUN_MS, () => run(binary));
