#!/usr/bin/env node
// The terminal views against the real headless host and a real bash: typing into
// a pane, the failure marker of a failing command, broadcast to a second tab,
// a large paste that arrives whole, and a recording that is stopped and replayed. Screenshots go to the output
// folder and are checked not to be blank.
//
//   node e2e/terminal-views.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, Failure, PAGE_MS, runScript, saveScreenshot, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const PASTE_LINES = 10_000;
const PASTE_MS = 60_000;

const screenshot = (page, folder, name) => saveScreenshot(page, join(folder, `${name}.png`));

/** The text rows of a pane's widget. */
function paneRows(page, terminalId) {
  return page.evaluate((id) => window.terminalHarness.rows(id).map((row) => row.trimEnd()), terminalId);
}

async function waitForRow(page, terminalId, wanted, what) {
  const until = Date.now() + PAGE_MS;
  while (Date.now() < until) {
    if ((await paneRows(page, terminalId)).some((row) => row === wanted)) return;
    await page.waitForTimeout(100);
  }
  throw new Failure(`${what}: no row "${wanted}" in ${terminalId}:\n${(await paneRows(page, terminalId)).join('\n')}`);
}

async function startTab(page, tabId) {
  await page.evaluate((id) => {
    const store = window.terminalHarness.store.getState();
    store.setActiveTab(id);
    store.triggerStart(id);
  }, tabId);
  await page
    .waitForFunction((id) => window.terminalHarness.store.getState().terminalStates[id] === 'connected', tabId, { timeout: PAGE_MS })
    .catch(() => {
      throw new Failure(`tab ${tabId} did not connect`);
    });
}

async function typeInto(page, tabId, text) {
  await page.click(`.terminal-pane[data-terminal-id="${tabId}"] .xterm-screen`);
  await page.keyboard.type(text, { delay: 5 });
  await page.keyboard.press('Enter');
}

/** 10,000 numbered lines of 44 bytes (440 KB), each ended by a line feed. */
function pasteText() {
  const lines = [];
  for (let i = 1; i <= PASTE_LINES; i++) lines.push(`paste ${String(i).padStart(5, '0')} ${'abcdefghijklmnopqrstuvwxyz0123456789'.slice(0, 31)}`);
  return `${lines.join('\n')}\n`;
}

/**
 * Pastes through the pane's paste event (the road of Ctrl+Shift+V) into
 * `cat > file` with echo off; the file must equal the text byte for byte.
 * Returns the seconds it took.
 */
async function pasteWhole(page, tabId, folder) {
  const file = join(folder, 'pasted.txt');
  await typeInto(page, tabId, `stty -echo; cat > ${file}`);
  // cat has its file open: the shell has set echo off and runs it.
  const until = Date.now() + PAGE_MS;
  while (Date.now() < until && sizeOf(file) === null) await page.waitForTimeout(100);
  const text = pasteText();
  page.once('dialog', (dialog) => void dialog.accept());
  const started = Date.now();
  await page.evaluate(
    ([id, data]) => {
      const target = document.querySelector(`.terminal-pane[data-terminal-id="${id}"] .xterm-helper-textarea`);
      const clipboardData = new DataTransfer();
      clipboardData.setData('text/plain', data);
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData, bubbles: true, cancelable: true }));
    },
    [tabId, text.replace(/\n/g, '\r\n')],
  );
  const deadline = started + PASTE_MS;
  while (Date.now() < deadline && (sizeOf(file) ?? 0) < text.length) await page.waitForTimeout(100);
  const seconds = (Date.now() - started) / 1000;
  await page.keyboard.press('Control+D');
  const got = readFileSync(file, 'latin1');
  if (got !== text) {
    let at = 0;
    while (at < got.length && got[at] === text[at]) at++;
    throw new Failure(`the pasted file differs after ${seconds} s: ${got.length} of ${text.length} bytes, first difference at ${at}: ${JSON.stringify(got.slice(Math.max(0, at - 20), at + 40))}`);
  }
  await typeInto(page, tabId, 'stty echo');
  return seconds;
}

/** The file's size, or null while it does not exist. */
function sizeOf(file) {
  try {
    return statSync(file).size;
  } catch {
    return null;
  }
}

async function run(binary, shots) {
  const dataHome = temporaryFolder('corvix-term-e2e-');
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_MS);
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    const address = new URL(url);
    address.search = '?e2e=terminal';
    await page.goto(address.href);
    await page.waitForFunction(() => window.terminalHarness !== undefined);
    const [first, second] = await page.evaluate(async () => {
      const store = window.terminalHarness.store.getState();
      await store.loadFromStore();
      const a = window.terminalHarness.store.getState().addTab('bash');
      const b = window.terminalHarness.store.getState().addTab('bash');
      return [a.id, b.id];
    });

    // Typing reaches bash and its answer comes back into the buffer.
    await startTab(page, second);
    await startTab(page, first);
    await typeInto(page, first, 'echo hello');
    await waitForRow(page, first, 'hello', 'echo');

    // A failing command marks its prompt line.
    await typeInto(page, first, 'false');
    await page
      .waitForSelector(`.terminal-pane[data-terminal-id="${first}"] .terminal-fail-mark`, { timeout: PAGE_MS })
      .catch(() => {
        throw new Failure('no failure marker after "false"');
      });
    await screenshot(page, shots, 'terminal-typed');

    // Broadcast: the second tab gets what is typed in the first.
    await page.click('[data-testid="broadcast-button"]');
    await page.check(`[data-testid="broadcast-target-${second}"]`);
    await page.check('[data-testid="broadcast-enable"]');
    await page.keyboard.press('Escape');
    await typeInto(page, first, 'echo bc-$((6*7))');
    await waitForRow(page, first, 'bc-42', 'broadcast, own tab');
    await waitForRow(page, second, 'bc-42', 'broadcast, target tab');
    await page.click('[data-testid="broadcast-button"]');
    await page.uncheck('[data-testid="broadcast-enable"]');
    await page.keyboard.press('Escape');
    await screenshot(page, shots, 'terminal-broadcast');

    // A large paste into the second tab arrives whole and in order.
    await startTab(page, second);
    const pasteSeconds = await pasteWhole(page, second, dataHome);
    await startTab(page, first);
    console.log(`terminal views: ${PASTE_LINES} pasted lines took ${pasteSeconds} s`);

    // Record, stop, replay; skipped, loudly, only while the host has no recorder at all.
    const recorder = await page.evaluate((id) => window.corvix.sessionRecStatus(id).then(() => '', (error) => String(error?.message ?? error)), first);
    if (recorder.includes('not available yet')) {
      return `record and replay SKIPPED (${recorder})`;
    }
    await page.click('[data-testid="rec-toggle"]');
    await page.waitForSelector('[data-testid="rec-badge"]').catch(async () => {
      throw new Failure(`recording did not start: ${await page.textContent('[data-testid="terminal-notice"]').catch(() => '')}`);
    });
    await typeInto(page, first, 'echo rec-$((3*5))');
    await waitForRow(page, first, 'rec-15', 'recorded output');
    await page.waitForTimeout(300);
    await page.click('[data-testid="rec-toggle"]');
    await page.waitForSelector('[data-testid="rec-replay-chip"]');
    await page.click('[data-testid="rec-replay-chip"]');
    await page.waitForSelector('[data-testid="recording-replay"] .xterm-rows');
    await page.click('[data-testid="replay-play"]');
    await page
      .waitForFunction(
        () => [...document.querySelectorAll('[data-testid="recording-replay"] .xterm-rows > div')].some((row) => row.textContent.trimEnd() === 'rec-15'),
        null,
        { timeout: PAGE_MS },
      )
      .catch(() => {
        throw new Failure('the replay did not show the recorded output');
      });
    await screenshot(page, shots, 'terminal-replay');
    return 'recording and replay work';
  } finally {
    await browser.close();
    await stopServer(server);
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: terminal-views.mjs <corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
await runScript('terminal views', WHOLE_RUN_MS, async () => `typing, failure marker and broadcast work; ${await run(binary, shots)}`);
