#!/usr/bin/env node
// The RDP pane's state card in headless Chromium against the real `corvix
// --serve`: a tab without host cannot connect; a tab with a host connects,
// the headless host cannot embed a client window, and the card tells the user
// so with the host's own reason. Screenshots go to the output folder.
//
//   node e2e/rdp-views.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Failure, killServers, launchBrowser, openFrontEnd, PAGE_MS, runScript, saveScreenshot, seedWorkspace, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 120_000;
const NO_DISPLAY = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined };

const rdpTab = (id, name, members) => ({ id, name, shellType: 'rdp', cwd: '', neverClose: false, ...members });

/** The visible pane's card: its state and texts. */
function readCard(page) {
  return page.evaluate(() => {
    const card = document.querySelector('.tab-slot:not([hidden]) .rdp-state-card');
    if (!card) return null;
    const text = (selector) => card.querySelector(selector)?.textContent ?? null;
    const button = card.querySelector('button.rdp-connect');
    return {
      state: card.getAttribute('data-state'),
      badge: text('.rdp-state-badge'),
      title: text('.rdp-state-title'),
      hint: text('.rdp-state-hint'),
      host: text('.rdp-host-chip'),
      error: text('.rdp-state-error'),
      lowerHint: text('.rdp-state-lower-hint'),
      button: button ? { label: button.textContent, disabled: button.disabled } : null,
    };
  });
}

async function waitForCard(page, state, what) {
  await page
    .waitForFunction((wanted) => document.querySelector('.tab-slot:not([hidden]) .rdp-state-card')?.getAttribute('data-state') === wanted, state, { timeout: PAGE_MS })
    .catch(async () => {
      throw new Failure(`${what}: the card did not reach "${state}": ${JSON.stringify(await readCard(page))}`);
    });
  return readCard(page);
}

function expectCard(card, wanted, what) {
  for (const [field, value] of Object.entries(wanted)) {
    const got = card[field];
    const same = typeof value === 'function' ? value(got) : JSON.stringify(got) === JSON.stringify(value);
    if (!same) throw new Failure(`${what}: ${field} is ${JSON.stringify(got)}\n${JSON.stringify(card, null, 2)}`);
  }
}

async function run(binary, screenshots) {
  mkdirSync(screenshots, { recursive: true });
  const dataHome = temporaryFolder('corvix-rdp-data-');
  const { url } = await startServer(binary, dataHome, NO_DISPLAY, []);
  await seedWorkspace(url, [
    rdpTab('tab-rdp-office', 'office desktop', { rdpHost: ' 127.0.0.1 ', rdpPort: 3390, rdpUser: 'ann' }),
    rdpTab('tab-rdp-empty', 'no host yet', { rdpHost: '' }),
  ]);
  const context = await launchBrowser('corvix-rdp-browser-', { viewport: { width: 1200, height: 760 }, locale: 'en-US' });
  try {
    const page = await openFrontEnd(context, url);
    const warnings = [];
    page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));

    await page.locator('.tab-bar').getByText('no host yet').click();
    expectCard(await waitForCard(page, 'idle', 'tab without host'), {
      badge: 'Not connected',
      title: 'Remote desktop not connected',
      hint: 'No RDP host configured. Set one in the tab settings first.',
      host: null,
      button: { label: 'Connect', disabled: true },
    }, 'tab without host');

    await page.locator('.tab-bar').getByText('office desktop').click();
    expectCard(await waitForCard(page, 'idle', 'tab with host'), {
      title: 'Remote desktop not connected',
      hint: 'Click the button below to connect',
      host: '127.0.0.1:3390',
      error: null,
      button: { label: 'Connect', disabled: false },
    }, 'tab with host');
    await saveScreenshot(page, join(screenshots, 'rdp-idle.png'));

    // The browser cannot open the toolbar window, so the connect goes ahead in the page; the host cannot embed a client.
    await page.locator('.tab-slot:not([hidden])').getByRole('button', { name: 'Connect', exact: true }).click();
    const failed = await waitForCard(page, 'error', 'connect');
    expectCard(failed, {
      badge: 'Connection failed',
      title: 'Failed to connect to remote desktop',
      host: '127.0.0.1:3390',
      error: (text) => typeof text === 'string' && text.trim().length > 3 && !text.includes('{'),
      lowerHint: null, // a loopback host: no advice about relays
      button: { label: 'Reconnect', disabled: false },
    }, 'failed connect');
    if (!(await page.evaluate(() => document.fullscreenElement === null))) throw new Failure('the page stayed fullscreen after the failed enter');
    if (!warnings.some((line) => line.includes('[rdp] enter fullscreen failed:')))
      throw new Failure(`no warning of the fullscreen that could not be entered: ${JSON.stringify(warnings)}`);
    await saveScreenshot(page, join(screenshots, 'rdp-failed.png'));

    // Reconnect fails the same way, and no stray session keeps the card from saying so.
    await page.locator('.tab-slot:not([hidden])').getByRole('button', { name: 'Reconnect', exact: true }).click();
    const again = await waitForCard(page, 'error', 'reconnect');
    if (again.error !== failed.error) throw new Failure(`the reconnect told another reason: ${again.error} / ${failed.error}`);
    return `the card says "${failed.error}"`;
  } finally {
    killServers();
    await context.close();
  }
}

const [binary, screenshots] = process.argv.slice(2);
if (!binary || !screenshots) {
  console.error('usage: node e2e/rdp-views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('rdp views', WHOLE_RUN_MS, () => run(binary, screenshots));
