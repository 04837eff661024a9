#!/usr/bin/env node
// The batch execution dialog in headless Chromium against two SSH tabs on a
// loopback sshd and one tab that never connected: the online tabs are chosen
// first, the run answers per host in selection order, the peer's output shows
// as text and the offline tab fails alone. A screenshot goes to the folder.
//
//   node e2e/batch-exec.mjs <path of the corvix binary> <screenshot folder>

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Failure, PAGE_MS, launchBrowser, openFrontEnd, runScript, saveScreenshot, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';
import { startSshd } from './sshPeers.mjs';

const WHOLE_RUN_MS = 240_000;
// A root shell on this machine may start slowly: the run gets a generous bound.
const RUN_MS = 90_000;
const pane = (id) => `.terminal-pane[data-terminal-id="${id}"]`;

function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

/** A workspace with two SSH tabs for the server and one for a port nothing listens on. */
function writeWorkspace(dataHome, sshd, user) {
  const ssh = (id, name, port) => ({
    id, name, shellType: 'ssh', sshHost: '127.0.0.1', sshPort: port, sshUser: user, sshAuthMethod: 'key',
    sshPrivateKeyPath: sshd.key, sshHostKeyFingerprint: sshd.fingerprint,
  });
  const folder = join(dataHome, 'com.zembrik.corvix');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const tabs = [ssh('tab-a', 'alpha', sshd.port), ssh('tab-b', 'beta', sshd.port), ssh('tab-c', 'gamma', 1)];
  writeFileSync(join(folder, 'corvix-state.json'), JSON.stringify({ tabs, activeTabId: 'tab-a' }), { mode: 0o600 });
}

async function connect(page, tabId) {
  await page.locator(`.tab-item[data-tab-id="${tabId}"]`).click();
  await page.locator(`${pane(tabId)} .launch-button`).click();
  await page.locator(`${pane(tabId)}[data-state="connected"]`).waitFor({ state: 'attached' }).catch(() => {
    throw new Failure(`${tabId} did not connect`);
  });
}

async function run(binary, shots) {
  const folder = temporaryFolder('corvix-batch-e2e-');
  const user = execFileSync('id', ['-un'], { encoding: 'utf8' }).trim();
  const sshd = await startSshd(folder);
  const dataHome = join(folder, 'home');
  writeWorkspace(dataHome, sshd, user);
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  const context = await launchBrowser('corvix-batch-browser-', { viewport: { width: 1200, height: 800 } });
  try {
    const page = await openFrontEnd(context, url);
    await page.locator('.app-layout[data-loaded="true"]').waitFor();
    await connect(page, 'tab-a');
    await connect(page, 'tab-b');

    await page.keyboard.press('Control+Shift+P');
    await page.locator('.palette-input').fill('batch');
    await page.locator('.palette-entry[data-entry-id="batch-exec"]').click();
    const dialog = page.locator('.batch-exec');
    await dialog.waitFor();
    expect((await dialog.locator('.be-count').first().textContent()) === '2 selected (2 online)', 'the online tabs are chosen first');
    await dialog.locator('.be-target.offline input').check();
    expect((await dialog.locator('.be-count').first().textContent()) === '3 selected (2 online)', 'the offline tab joins the selection');

    await dialog.locator('textarea').fill('echo "<b>$((6*7))</b>"');
    await dialog.locator('textarea').press('Control+Enter');
    await dialog.locator('.be-row').nth(2).waitFor({ timeout: RUN_MS }).catch(() => {
      throw new Failure('the batch gave no three rows');
    });
    const names = await dialog.locator('.be-row .be-name').allTextContents();
    expect(names.join(',') === 'alpha,beta,gamma', `rows in selection order, not ${names}`);
    for (let i = 0; i < 3; i++) await dialog.locator('.be-row').nth(i).click();
    const outputs = await dialog.locator('.be-output').allTextContents();
    // The test server's own debug lines may follow in standard error.
    expect(outputs[0].startsWith('<b>42</b>\n') && outputs[1].startsWith('<b>42</b>\n'), `the hosts' output as text: ${JSON.stringify(outputs)}`);
    expect(outputs[2] === 'SSH session does not exist', `the offline tab fails alone: ${outputs[2]}`);
    expect((await dialog.locator('.be-output b').count()) === 0, 'peer output became markup');
    expect((await dialog.locator('.be-dot.good').count()) === 2, 'two hosts succeeded');
    expect(/2 ok \/ 1 failed, \d+ms total/.test(await dialog.locator('.be-results .be-count').textContent()), 'the summary counts');
    await saveScreenshot(page, join(shots, 'batch-exec.png'));

    await dialog.locator('button', { hasText: 'Close' }).click();
    await dialog.waitFor({ state: 'detached', timeout: PAGE_MS });
    const history = await page.evaluate(() => localStorage.getItem('zembrik-shell.batch-exec-history'));
    expect(history === JSON.stringify(['echo "<b>$((6*7))</b>"']), `the command went into the history: ${history}`);
    return 'two SSH tabs answer per host and the offline one fails alone';
  } finally {
    await context.close();
    await stopServer(server);
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: batch-exec.mjs <corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
await runScript('batch exec', WHOLE_RUN_MS, () => run(binary, shots));
