#!/usr/bin/env node
// Terminal output under flow control, against the real headless host and bash:
// an event stream that the host drops comes back by itself, the pane still on
// its shell, with the lost output marked; then, with a host and page of their
// own, the cases that the desktop window runs too (flowCases.ts, driven from here): a tab printing a long
// `seq` run arrives whole while a second tab's markers arrive in order and on
// time, and a page that stops reading blocks the shell without growing the
// host, output going on where it stopped.
//
//   node e2e/terminal-flow.mjs <path of the corvix binary>

import { chromium } from 'playwright-core';
import { hostWatch } from './flowBounds.mjs';
import { CHROMIUM, CHROMIUM_ARGS, Failure, PAGE_MS, runScript, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const MAX_PAGE_HEAP_MB = 600;

/**
 * Runs one of the page's flow functions; its Error becomes a Failure. A case
 * also gets the limits and the checkpoint, answered by the exposed
 * window.flowCheckpoint (functions cannot cross into the page).
 */
async function inPage(page, name, args, { isCase = false } = {}) {
  const outcome = await page.evaluate(
    async ([name, args, isCase]) => {
      const flow = window.terminalHarness.flow;
      const extra = isCase ? [flow.FLOW_LIMITS, (step) => window.flowCheckpoint(step)] : [];
      try {
        return { value: await flow[name](...args, ...extra) };
      } catch (error) {
        return { failure: error instanceof Error ? error.message : String(error) };
      }
    },
    [name, args, isCase],
  );
  if ('failure' in outcome) throw new Failure(outcome.failure);
  return outcome.value;
}

const send = (page, id, line) => inPage(page, 'sendLine', [id, line]);
const waitForText = (page, id, wanted, what) => inPage(page, 'waitForText', [id, wanted, what, PAGE_MS]);

/** A host of its own and its page; `route` may intercept the page's event sockets before it loads. */
async function withServedPage(browser, binary, body, route = async () => undefined) {
  const dataHome = temporaryFolder('corvix-flow-e2e-');
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_MS);
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    page.on('console', (message) => message.type() === 'warning' && console.error(`page: ${message.text()}`));
    await route(page);
    const address = new URL(url);
    address.search = '?e2e=terminal';
    await page.goto(address.href);
    await page.waitForFunction(() => window.terminalHarness !== undefined);
    await page.evaluate(() => window.terminalHarness.store.getState().loadFromStore());
    return await body(page, server);
  } finally {
    await context.close();
    await stopServer(server);
  }
}

/**
 * The event stream drops: the page says so, comes back by itself, and the
 * pane is on its shell still; what went out meanwhile is marked lost. Every
 * events socket goes through the test, so it can drop one as the host would;
 * while the host is "down", new sockets are closed at once. The test can
 * route only the page's own sockets, so this page has no workers and keeps
 * its socket itself.
 */
async function droppedStream(browser, binary) {
  const sockets = [];
  let hostDown = false;
  const route = async (page) => {
    await page.addInitScript(() => {
      window.Worker = undefined;
    });
    await page.routeWebSocket(/\/__events$/, (ws) => {
      if (hostDown) return ws.close({ code: 1006 });
      ws.connectToServer();
      sockets.push(ws);
    });
  };
  await withServedPage(
    browser,
    binary,
    async (page) => {
      const ticker = await inPage(page, 'startWatchedTab', ['bash', PAGE_MS]);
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
    },
    route,
  );
}

/**
 * The cases that the desktop window runs too, on a page whose sockets are
 * its own: a long run in one tab with markers every 100 ms in the other, then
 * a paused page.
 */
function sharedCases(browser, binary) {
  return withServedPage(browser, binary, async (page, server) => {
    const watch = hostWatch(server.pid);
    await page.exposeFunction('flowCheckpoint', (step) => watch.step(step));
    const big = await inPage(page, 'startWatchedTab', ['bash', PAGE_MS]);
    const ticker = await inPage(page, 'startWatchedTab', ['bash', PAGE_MS]);
    try {
      const figures = await inPage(page, 'floodWithTicker', [big, ticker], { isCase: true });
      if (figures.pageHeapMb > MAX_PAGE_HEAP_MB) throw new Failure(`the page heap grew to ${Math.round(figures.pageHeapMb)} MB`);
      await inPage(page, 'pausedPage', [big], { isCase: true });
      if (watch.failures.length > 0) throw new Failure(watch.failures.join('; '));
      return `host peak ${Math.round(watch.peak())} MB, page heap ${Math.round(figures.pageHeapMb)} MB, widest marker gap ${Math.round(figures.widestMarkGapMs)} ms`;
    } finally {
      watch.stop();
    }
  });
}

async function run(binary) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  try {
    await droppedStream(browser, binary);
    return await sharedCases(browser, binary);
  } finally {
    await browser.close();
  }
}

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: terminal-flow.mjs <corvix binary>');
  process.exit(2);
}
runScript('terminal-flow', WHOLE_RUN_MS, () => run(binary));
