#!/usr/bin/env node
// Terminal output throughput in headless Chromium: 50 MB printed by a real bash
// tab travels through the bridge into the pane until xterm.js has parsed it all
// (ours), against writing the same bytes straight into an xterm.js instance in
// the same page (anchor), after a warm-up, in rounds that alternate which side
// goes first, each from a collected heap. Prints each side's rounds with
// min/median/max and the ratio of each round's sides, the peak memory of
// the run (the page's JS heap, the host's resident size), the floor that the
// pseudo terminal alone sets (pty-floor.py), then
// "term-ui: ours <x> ms, anchor <y> ms, ratio <x/y>" at the medians.
//
//   node e2e/term-ui-bench.mjs <path of the corvix binary>

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { launchPipeBrowser } from './cdpPipe.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

// The page's own runner (outputBench.ts) does the rounds, as in the desktop window.
const RUN_MS = 900_000;
const ROUND_MS = 300_000;

const dataHome = temporaryFolder('corvix-term-bench-');

const SAMPLE_MS = 200;
const mb = (bytes) => Math.round(bytes / 2 ** 20);

/** Samples the page's used JS heap and the host's resident size while `work` runs; resolves to the work's result. */
async function sampled(page, pid, peaks, work) {
  const sample = async () => {
    peaks.heap = Math.max(peaks.heap, await page.heapUsed());
    const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    if (rss) peaks.rss = Math.max(peaks.rss, Number(rss[1]) * 1024);
  };
  const timer = setInterval(() => void sample().catch(() => undefined), SAMPLE_MS);
  try {
    return await work();
  } finally {
    clearInterval(timer);
    await sample().catch(() => undefined);
  }
}

async function main(binary) {
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  // Driven over the DevTools pipe with no Network domain: see cdpPipe.mjs.
  // gc() lets the page start each side from a collected heap.
  const page = await launchPipeBrowser(CHROMIUM, [...CHROMIUM_ARGS, '--js-flags=--expose-gc'], {
    width: 1200,
    height: 700,
    profileDir: temporaryFolder('corvix-term-bench-profile-'),
  });
  try {
    page.onCrash(() => console.error('term-ui: the page crashed'));
    page.onPageError((message) => console.error(`term-ui: page error: ${message}`));
    // The host closes the event stream of a page that falls too far behind; no round can end then.
    const streamClosed = new Promise((_, reject) =>
      page.onConsole((text) => {
        if (text.includes('the event stream closed')) reject(new Error('term-ui: the host closed the event stream (the page fell behind)'));
      }),
    );
    streamClosed.catch(() => undefined);
    const address = new URL(url);
    address.search = '?e2e=terminal';
    await page.goto(address.href);
    await page.waitFor(() => window.terminalHarness !== undefined);
    const peaks = { heap: 0, rss: 0 };
    const report = await sampled(page, server.pid, peaks, () =>
      Promise.race([page.evaluate(() => window.terminalHarness.bench('term-ui'), undefined, RUN_MS), streamClosed]),
    );
    const result = report.pop();
    for (const line of report) console.log(line);
    console.log(`peak memory: page JS heap ${mb(peaks.heap)} MB, host RSS ${mb(peaks.rss)} MB`);
    const floor = ptyFloor(50);
    console.log(`pty floor: ${floor} ms for the same command read from a bare pseudo terminal`);
    console.log(result);
  } finally {
    await page.close();
    await stopServer(server);
  }
}

/** Milliseconds that the benchmark's command takes through a bare pseudo terminal. */
function ptyFloor(megabytes) {
  const script = new URL('./pty-floor.py', import.meta.url).pathname;
  return Number(execFileSync('/usr/bin/python3', [script, String(megabytes)], { encoding: 'utf8', timeout: ROUND_MS }).trim());
}

const binary = process.argv[2];
if (!binary) {
  console.error('usage: term-ui-bench.mjs <corvix binary>');
  process.exit(2);
}
main(binary).then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
