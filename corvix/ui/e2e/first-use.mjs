#!/usr/bin/env node
// First use as a new user, against the real headless host and a real bash: the
// shell starts in the home folder, every glyph of a line shows at the offered font
// sizes, a tab splits into two working panes, a restart of the host keeps the font
// size and restores the shell by itself, the close key disconnects and then moves
// the tab to Recently Closed, the reopen key brings it back, a failing connection
// shows its error in the pane, and every theme keeps the compose bar readable.
//
//   node e2e/first-use.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { Failure, launchBrowser, openFrontEnd, PAGE_MS, runScript, saveScreenshot, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const THEMES = 6;
const MIN_CONTRAST = 3;
const FONT_SIZES = [10, 14, 19, 24];

const [binary, shotFolder] = process.argv.slice(2);
if (!binary || !shotFolder) {
  console.error('usage: node e2e/first-use.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shotFolder, { recursive: true });

function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const pane = (id) => `.terminal-pane[data-terminal-id="${id}"]`;

function paneRows(page, terminalId) {
  return page.evaluate((selector) => {
    const rows = document.querySelector(`${selector} .xterm-rows`);
    return rows ? [...rows.children].map((row) => row.textContent.trimEnd()) : [];
  }, pane(terminalId));
}

async function waitForRow(page, terminalId, wanted, what) {
  const until = Date.now() + PAGE_MS;
  while (Date.now() < until) {
    if ((await paneRows(page, terminalId)).includes(wanted)) return;
    await page.waitForTimeout(100);
  }
  throw new Failure(`${what}: no row "${wanted}" in ${terminalId}:\n${(await paneRows(page, terminalId)).join('\n')}`);
}

const waitForState = (page, terminalId, state, what) =>
  page.locator(`${pane(terminalId)}[data-state="${state}"]`).waitFor({ state: 'attached' }).catch(() => {
    throw new Failure(`${what}: ${terminalId} never became ${state}`);
  });

async function typeInto(page, terminalId, text) {
  await page.locator(`${pane(terminalId)} .xterm-screen`).click();
  await page.keyboard.type(text, { delay: 5 });
  await page.keyboard.press('Enter');
}

/** A row and the row under it, as pixels: glyphs may reach below their own row. */
async function rowPixels(page, terminalId, text) {
  const box = await page.evaluate(
    ({ selector, wanted }) => {
      const row = [...document.querySelectorAll(`${selector} .xterm-rows > div`)].find((r) => r.textContent.trimEnd() === wanted);
      const rect = row?.getBoundingClientRect();
      return rect ? { x: rect.x, y: rect.y, width: 8 * (rect.height || 1), height: rect.height * 2 } : null;
    },
    { selector: pane(terminalId), wanted: text },
  );
  if (!box) throw new Failure(`no row "${text}" to look at`);
  return page.screenshot({ clip: box });
}

async function glyphsShow(page, tabId) {
  for (const size of FONT_SIZES) {
    await page.evaluate((value) => {
      localStorage.setItem('zembrik.terminal.fontSize', String(value));
      window.dispatchEvent(new Event('zembrik:preferences-changed'));
    }, size);
    await typeInto(page, tabId, "clear; printf 'a_b\\n\\na b\\n\\n'");
    await waitForRow(page, tabId, 'a b', `printf at ${size} px`);
    await page.waitForTimeout(150);
    const underscore = await rowPixels(page, tabId, 'a_b');
    const blank = await rowPixels(page, tabId, 'a b');
    expect(!underscore.equals(blank), `the underscore does not show at ${size} px with line height 1`);
  }
}

/** WCAG contrast of an element's text against the first opaque background behind it. */
function contrastOf(page, selector) {
  return page.evaluate((sel) => {
    const element = document.querySelector(sel);
    if (!element) return null;
    const rgb = (text) => (text.match(/[\d.]+/g) ?? []).map(Number);
    const luminance = ([r, g, b]) => {
      const part = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * part(r) + 0.7152 * part(g) + 0.0722 * part(b);
    };
    let node = element;
    let background = null;
    while (node && !background) {
      const value = rgb(getComputedStyle(node).backgroundColor);
      if (value.length === 3 || (value.length === 4 && value[3] > 0.9)) background = value.slice(0, 3);
      node = node.parentElement;
    }
    const fore = luminance(rgb(getComputedStyle(element).color).slice(0, 3));
    const back = luminance(background ?? [255, 255, 255]);
    return (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05);
  }, selector);
}

async function themes(page) {
  for (let turn = 0; turn < THEMES; turn += 1) {
    const before = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.keyboard.press('Control+Shift+P');
    await page.locator('.palette-input').fill('theme');
    await page.keyboard.press('Enter');
    await page.waitForFunction((old) => document.documentElement.dataset.theme !== old, before);
    const theme = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.waitForTimeout(150);
    await saveScreenshot(page, join(shotFolder, `theme-${theme}.png`));
    for (const selector of ['.compose-hint', '.compose-bar textarea', '.tab-header-name', '.tab-item .tab-name']) {
      const ratio = await contrastOf(page, selector);
      expect(ratio !== null && ratio >= MIN_CONTRAST, `theme ${theme}: ${selector} has contrast ${ratio?.toFixed(2)}`);
    }
  }
}

async function run() {
  const home = temporaryFolder('corvix-first-home-');
  const dataHome = temporaryFolder('corvix-first-data-');
  const port = String(await freePort());
  const env = { HOME: home };
  const context = await launchBrowser('corvix-first-browser-', { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  let server = null;
  try {
    let started = await startServer(binary, dataHome, env, ['--serve', '--port', port]);
    server = started.server;
    let page = await openFrontEnd(context, started.url);
    await page.locator('.app-layout[data-loaded="true"]').waitFor();

    // A new bash tab starts in the home folder.
    await page.locator('.welcome-actions button.primary').click();
    const tabId = await page.locator('.tab-item').first().getAttribute('data-tab-id');
    await page.locator(`${pane(tabId)} .launch-button`).click();
    await waitForState(page, tabId, 'connected', 'the bash tab');
    await typeInto(page, tabId, 'pwd');
    await waitForRow(page, tabId, home, 'pwd');
    await glyphsShow(page, tabId);

    // Split: the new pane starts beside the first, and both take typing.
    await page.locator('[data-testid="split-vertical"]').click();
    await page.locator(`.terminal-tab[data-tab-id="${tabId}"] .terminal-pane`).nth(1).waitFor();
    const second = await page.locator(`.terminal-tab[data-tab-id="${tabId}"] .terminal-pane`).nth(1).getAttribute('data-terminal-id');
    expect(second.startsWith(`${tabId}:pane:`), `the new pane is ${second}`);
    await waitForState(page, second, 'connected', 'the split pane');
    await typeInto(page, second, 'echo second-pane');
    await waitForRow(page, second, 'second-pane', 'the split pane');
    await typeInto(page, tabId, 'echo first-pane');
    await waitForRow(page, tabId, 'first-pane', 'the first pane');
    await saveScreenshot(page, join(shotFolder, 'split.png'));
    await page.locator('[data-testid="close-pane"]').click();
    await page.locator(pane(second)).waitFor({ state: 'detached' });

    // A restart of the host on its port: the preference stays, the shell comes back by itself.
    await page.evaluate(() => localStorage.setItem('zembrik.terminal.fontSize', '17'));
    await page.waitForFunction(
      async (id) => {
        const stored = await window.corvix.getStore();
        return (stored.connectedSessions ?? []).includes(id) && !stored.tabs[0]?.splitLayout;
      },
      tabId,
      { polling: 200 },
    ).catch(() => {
      throw new Failure('the connected shell was not saved as connected');
    });
    await stopServer(server);
    started = await startServer(binary, dataHome, env, ['--serve', '--port', port]);
    server = started.server;
    await page.close({ runBeforeUnload: false });
    page = await openFrontEnd(context, started.url);
    await page.locator('.app-layout[data-loaded="true"]').waitFor();
    await waitForState(page, tabId, 'connected', 'the restored shell');
    expect((await page.evaluate(() => localStorage.getItem('zembrik.terminal.fontSize'))) === '17', 'the font size was lost');

    // The close key disconnects a live tab, then moves it to Recently Closed; the reopen key brings it back.
    await page.locator(`.tab-item[data-tab-id="${tabId}"]`).click();
    await page.keyboard.press('Control+w');
    await waitForState(page, tabId, 'disconnected', 'the close key');
    await page.keyboard.press('Control+w');
    await page.locator(`.tab-item[data-tab-id="${tabId}"]`).waitFor({ state: 'detached' });
    await page.locator('[data-action="recently-closed"]').waitFor();
    await page.keyboard.press('Control+Shift+T');
    await page.locator(`.tab-item[data-tab-id="${tabId}"]`).waitFor();

    // Every theme keeps the compose bar and the header readable.
    await themes(page);

    // A connection that fails says why in its pane.
    await page.evaluate(async () => {
      const stored = await window.corvix.getStore();
      const broken = { id: 'tab-refused-e2e', name: 'refused', shellType: 'ssh', cwd: '', sshHost: '127.0.0.1', sshPort: 1, sshUser: 'nobody', sshAuthMethod: 'password' };
      await window.corvix.setStore({ ...stored, tabs: [...stored.tabs, broken], activeTabId: broken.id });
    });
    await page.close({ runBeforeUnload: false });
    page = await openFrontEnd(context, started.url);
    await page.locator('.tab-item[data-tab-id="tab-refused-e2e"]').click();
    await page.locator(`${pane('tab-refused-e2e')} .launch-button`).click();
    const failure = page.locator(`${pane('tab-refused-e2e')} [data-testid="start-failure"]`);
    await failure.waitFor();
    const shown = await failure.innerText();
    expect(shown.includes('The connection failed') && shown.length > 'The connection failed'.length + 3, `the failure reads ${shown}`);
    await saveScreenshot(page, join(shotFolder, 'connection-failed.png'));
    return `screenshots in ${shotFolder}`;
  } finally {
    if (server) await stopServer(server).catch(() => undefined);
    await context.close();
  }
}

await runScript('first use', WHOLE_RUN_MS, run);
