#!/usr/bin/env node
// Terminal output under flow control, against the real headless host and bash:
// a tab printing a long `seq` run arrives whole while a second tab's markers
// arrive in order and on time; a page that stops reading blocks the shell
// without growing the host, and output goes on where it stopped; an event
// stream that the host drops comes back by itself, the pane still on its
// shell, with the lost output marked.
//
//   node e2e/terminal-flow.mjs <path of the corvix binary>

import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, Failure, PAGE_MS, runScript, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const SEQ_LINES = 2_000_000; // about 15 MB
const MARKS = 60;
const MAX_MARK_GAP_MS = 12_000; // a quiet machine sees under 3 s; CI runs other tests beside this one
// The address sanitizer's shadow memory counts in the host's resident size.
const MAX_HOST_RSS_MB = 300 * Number(process.env.ZEMBRIK_RSS_SCALE ?? 1);
const MAX_PAGE_HEAP_MB = 600;
const PAUSE_MS = 3_000;

const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const running = (pattern) => {
  try {
    return execFileSync('pgrep', ['-f', pattern], { encoding: 'utf8' }).trim() !== '';
  } catch {
    return false;
  }
};

async function startTab(page, kind) {
  const id = await page.evaluate((shell) => {
    const store = window.terminalHarness.store.getState();
    const tab = store.addTab(shell);
    window.terminalHarness.store.getState().setActiveTab(tab.id);
    window.terminalHarness.store.getState().triggerStart(tab.id);
    return tab.id;
  }, kind);
  await page
    .waitForFunction((tab) => window.terminalHarness.store.getState().terminalStates[tab] === 'connected', id, { timeout: PAGE_MS })
    .catch(() => {
      throw new Failure(`tab ${id} did not connect`);
    });
  // Everything the widget of each pane parses, kept in the page.
  await page.evaluate((tab) => {
    window.flowSeen ??= {};
    window.flowSeen[tab] = { parts: [], marks: [] };
    window.terminalHarness.onParsed(tab, (text) => {
      const seen = window.flowSeen[tab];
      seen.parts.push(text);
      for (const match of text.matchAll(/mark-(\d+)\r\n/g)) seen.marks.push({ n: Number(match[1]), at: performance.now() });
    });
  }, id);
  return id;
}

const send = (page, id, line) => page.evaluate(([tab, text]) => window.corvix.writeToTerminal(tab, `${text}\r`), [id, line]);
const parsedText = (page, id) => page.evaluate((tab) => window.flowSeen[tab].parts.join(''), id);

async function waitForText(page, id, wanted, what, ms = PAGE_MS) {
  await page
    .waitForFunction(([tab, text]) => window.flowSeen[tab].parts.join('').includes(text), [id, wanted], { timeout: ms, polling: 200 })
    .catch(() => {
      throw new Failure(`${what}: "${wanted.trim()}" never reached the pane`);
    });
}

/** FNV-1a over the UTF-16 units of a string. */
function fnv(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return hash;
}

async function run(binary) {
  const dataHome = temporaryFolder('corvix-flow-e2e-');
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_MS);
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    page.on('console', (message) => message.type() === 'warning' && console.error(`page: ${message.text()}`));
    // Every events socket goes through here, so the test can drop one as the host would.
    // While the host is "down", new sockets are closed at once.
    const sockets = [];
    let hostDown = false;
    await page.routeWebSocket(/\/__events$/, (ws) => {
      if (hostDown) return ws.close({ code: 1006 });
      ws.connectToServer();
      sockets.push(ws);
    });
    const address = new URL(url);
    address.search = '?e2e=terminal';
    await page.goto(address.href);
    await page.waitForFunction(() => window.terminalHarness !== undefined);
    await page.evaluate(() => window.terminalHarness.store.getState().loadFromStore());
    const big = await startTab(page, 'bash');
    const ticker = await startTab(page, 'bash');

    // 1. The event stream drops: the page says so, comes back by itself, and
    // the pane is on its shell still; what went out meanwhile is marked lost.
    await send(page, ticker, `for i in $(seq 1 60); do echo tick-$i; sleep 0.1; done`);
    await waitForText(page, ticker, 'tick-2\r\n', 'before the drop');
    hostDown = true;
    sockets[0].close({ code: 1001, reason: 'dropped by the test' });
    await page.waitForSelector('.connection-banner', { timeout: PAGE_MS }).catch(() => {
      throw new Failure('the page did not show the lost connection');
    });
    await page.waitForTimeout(1500);
    hostDown = false;
    await page.waitForSelector('.connection-banner', { state: 'detached', timeout: PAGE_MS }).catch(() => {
      throw new Failure('the event stream did not come back by itself');
    });
    await waitForText(page, ticker, 'tick-60\r\n', 'after the return');
    await waitForText(page, ticker, '[Output was lost while the connection was down]', 'the lost-output marker');
    await send(page, ticker, `echo back-$((40+2))`);
    await waitForText(page, ticker, 'back-42\r\n', 'typing after the return');

    // 2. A long run in one tab, markers every 100 ms in the other.
    await page.evaluate((tab) => (window.flowSeen[tab].marks = []), ticker);
    await send(page, ticker, `for i in $(seq 1 ${MARKS}); do echo mark-$i; sleep 0.1; done`);
    await send(page, big, `echo flow-'start'; seq 1 ${SEQ_LINES}; echo flow-'end'`);
    let hostPeak = 0;
    const sample = setInterval(() => (hostPeak = Math.max(hostPeak, rssMb(server.pid))), 200);
    try {
      await waitForText(page, big, 'flow-end\r\n', 'the long run', 120_000);
      await waitForText(page, ticker, `mark-${MARKS}\r\n`, 'the markers', 60_000);
    } finally {
      clearInterval(sample);
    }
    const marks = await page.evaluate((tab) => window.flowSeen[tab].marks, ticker);
    const order = marks.map((mark) => mark.n).join(',');
    if (order !== Array.from({ length: MARKS }, (_, i) => i + 1).join(','))
      throw new Failure(`the markers came as ${order}`);
    const widestGap = Math.max(...marks.slice(1).map((mark, i) => mark.at - marks[i].at));
    if (widestGap > MAX_MARK_GAP_MS) throw new Failure(`markers ${Math.round(widestGap)} ms apart`);
    const text = await parsedText(page, big);
    const body = text.slice(text.indexOf('flow-start\r\n') + 'flow-start\r\n'.length, text.indexOf('flow-end\r\n'));
    let expected = '';
    for (let i = 1; i <= SEQ_LINES; i++) expected += `${i}\r\n`;
    if (body.length !== expected.length || fnv(body) !== fnv(expected))
      throw new Failure(`the long run arrived with ${body.length} of ${expected.length} characters or changed`);
    const pageHeap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0) / 2 ** 20;
    if (hostPeak > MAX_HOST_RSS_MB) throw new Failure(`the host grew to ${Math.round(hostPeak)} MB`);
    if (pageHeap > MAX_PAGE_HEAP_MB) throw new Failure(`the page heap grew to ${Math.round(pageHeap)} MB`);

    // 3. A paused page: the host stays put and the shell blocks; resumed, the output goes on.
    await page.evaluate((tab) => (window.flowSeen[tab].parts = []), big);
    // The page stops acknowledging, as a page that no longer reads.
    let paused = true;
    const heldAcks = [];
    await page.route('**/__ipc/terminal_ack', (route) => (paused ? heldAcks.push(route) : route.continue()));
    await send(page, big, `seq 1 ${SEQ_LINES} | cat; echo paused-'end'`);
    await page.waitForTimeout(500);
    const before = rssMb(server.pid);
    await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    const grown = rssMb(server.pid) - before;
    const blocked = running(`seq 1 ${SEQ_LINES}`);
    paused = false;
    await Promise.all(heldAcks.splice(0).map((route) => route.continue()));
    if (!blocked) throw new Failure('the shell ran on while the page was paused');
    if (grown > 64) throw new Failure(`the host grew by ${Math.round(grown)} MB while the page was paused`);
    await waitForText(page, big, 'paused-end\r\n', 'after the pause', 120_000);
    const resumed = await parsedText(page, big);
    if (!resumed.includes(`\r\n${SEQ_LINES}\r\npaused-end`)) throw new Failure('the output after the pause was not whole');
    return `host peak ${Math.round(hostPeak)} MB, page heap ${Math.round(pageHeap)} MB, widest marker gap ${Math.round(widestGap)} ms`;
  } finally {
    await browser.close();
    await stopServer(server);
  }
}

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: terminal-flow.mjs <corvix binary>');
  process.exit(2);
}
runScript('terminal-flow', WHOLE_RUN_MS, () => run(binary));
