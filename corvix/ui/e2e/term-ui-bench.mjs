#!/usr/bin/env node
// Terminal output throughput in headless Chromium: 50 MB printed by a real bash
// tab travels through the bridge into the pane until xterm.js has parsed it all
// (ours), against writing the same bytes straight into an xterm.js instance in
// the same page (anchor). Prints the peak memory of the bridge rounds (the page's
// JS heap, the host's resident size), the floor that the pseudo terminal alone
// sets (pty-floor.py), then "term-ui: ours <x> ms, anchor <y> ms, ratio <x/y>".
//
//   node e2e/term-ui-bench.mjs <path of the corvix binary>

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { launchPipeBrowser } from './cdpPipe.mjs';
import { CHROMIUM, CHROMIUM_ARGS, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const TOTAL_BYTES = Number(process.env.TERM_UI_BENCH_MB ?? 50) * 1024 * 1024;
const LINE = 100;
const ROUNDS = 3;
const ROUND_MS = 300_000;

const dataHome = temporaryFolder('corvix-term-bench-');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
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
  const page = await launchPipeBrowser(CHROMIUM, CHROMIUM_ARGS, {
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
    const tabId = await page.evaluate(async () => {
      const store = window.terminalHarness.store.getState();
      await store.loadFromStore();
      const tab = window.terminalHarness.store.getState().addTab('bash');
      window.terminalHarness.store.getState().triggerStart(tab.id);
      return tab.id;
    });
    await page.waitFor((id) => window.terminalHarness.store.getState().terminalStates[id] === 'connected', tabId);
    await new Promise((resolve) => setTimeout(resolve, 500));

    const lines = Math.floor(TOTAL_BYTES / (LINE + 1));
    const ours = [];
    const anchor = [];
    const peaks = { heap: 0, rss: 0 };
    for (let round = 0; round < ROUNDS; round++) {
      ours.push(await sampled(page, server.pid, peaks, () => Promise.race([throughBridge(page, tabId, round, lines), streamClosed])));
      anchor.push(await straightIntoWidget(page, tabId, lines));
    }
    const x = median(ours);
    const y = median(anchor);
    console.log(`rounds: ours ${ours.map(Math.round).join(' ')} ms, anchor ${anchor.map(Math.round).join(' ')} ms`);
    console.log(`peak memory: page JS heap ${mb(peaks.heap)} MB, host RSS ${mb(peaks.rss)} MB`);
    const floor = ptyFloor(TOTAL_BYTES / 2 ** 20);
    console.log(`pty floor: ${floor} ms for the same command read from a bare pseudo terminal; ours is ${(x / floor).toFixed(2)} of it`);
    console.log(`term-ui: ours ${Math.round(x)} ms, anchor ${Math.round(y)} ms, ratio ${(x / y).toFixed(2)}`);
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

/** bash prints the lines and a closing word; the time until the pane's widget has parsed the word. */
async function throughBridge(page, tabId, round, lines) {
  const word = `bench-done-${round}`;
  return page.evaluate(
    ({ tabId, word, lines, line }) =>
      new Promise((resolve, reject) => {
        const done = `${word}\r\n`;
        let tail = '';
        const started = performance.now();
        const stop = window.terminalHarness.onParsed(tabId, (data) => {
          // The prompt after the word may come in the same piece.
          // Only the piece's end is copied: slicing the joined string would flatten it whole.
          tail = (tail + data.slice(-256)).slice(-256);
          if (!tail.includes(done)) return;
          stop();
          resolve(performance.now() - started);
        });
        // Quotes split the word in the command line, so only the output ends with it.
        // fold writes line by line; through cat the lines reach the terminal in
        // blocks, as from a program that prints a big file.
        const command = `head -c ${lines * line} /dev/zero | tr '\\0' x | fold -w ${line} | cat; echo bench-'done'-${word.split('-').pop()}\r`;
        window.corvix.writeToTerminal(tabId, command).catch(reject);
      }),
    { tabId, word, lines, line: LINE },
    ROUND_MS,
  );
}

/** The same bytes, in chunks of the reader's size, written into a fresh widget of the pane's size. */
async function straightIntoWidget(page, tabId, lines) {
  return page.evaluate(async ({ tabId, lines }) => {
    const row = `${'x'.repeat(100)}\r\n`;
    const chunk = row.repeat(Math.floor(8192 / row.length));
    const rowsPerChunk = Math.floor(8192 / row.length);
    const host = document.createElement('div');
    const pane = document.querySelector(`.terminal-pane[data-terminal-id="${tabId}"] .terminal-widget`).getBoundingClientRect();
    host.style.cssText = `position:fixed;left:0;top:0;width:${pane.width}px;height:${pane.height}px;z-index:100`;
    document.body.appendChild(host);
    const term = window.terminalHarness.newWidget(host);
    const started = performance.now();
    // Flow control as xterm.js asks for it: at most 4 MB waiting to be parsed.
    const written = (data) => new Promise((resolve) => term.write(data, resolve));
    let left = lines;
    let pending = [];
    while (left > rowsPerChunk) {
      term.write(chunk);
      left -= rowsPerChunk;
      if (left % (rowsPerChunk * 128) < rowsPerChunk) {
        pending.push(written(''));
        if (pending.length > 4) await pending.shift();
      }
    }
    await written(row.repeat(left) + 'anchor-done\r\n');
    const elapsed = performance.now() - started;
    term.dispose();
    host.remove();
    return elapsed;
  }, { tabId, lines }, ROUND_MS);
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
