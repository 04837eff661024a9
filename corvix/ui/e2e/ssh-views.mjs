#!/usr/bin/env node
// An SSH tab in the terminal pane against real servers on loopback: a key
// sign-in to OpenSSH's sshd (typing a command and reading its answer from the
// xterm.js buffer), then a password the page types into the sign-in dialog for
// a scripted asyncssh server, and a wrong keyboard-interactive answer to sshd,
// whose refusal the pane shows whole. Screenshots go to the output folder.
//
//   node e2e/ssh-views.mjs <path of the corvix binary> <screenshot folder>

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, Failure, PAGE_MS, runScript, saveScreenshot, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';
import { startAsyncssh, startSshd } from './sshPeers.mjs';

const WHOLE_RUN_MS = 180_000;

function paneRows(page, terminalId) {
  return page.evaluate((id) => {
    const rows = document.querySelector(`.terminal-pane[data-terminal-id="${id}"] .xterm-rows`);
    return rows ? [...rows.children].map((row) => row.textContent.trimEnd()) : [];
  }, terminalId);
}

async function waitForRow(page, terminalId, wanted, what) {
  const until = Date.now() + PAGE_MS;
  while (Date.now() < until) {
    if ((await paneRows(page, terminalId)).some((row) => row.includes(wanted))) return;
    await page.waitForTimeout(100);
  }
  throw new Failure(`${what}: no row with "${wanted}" in ${terminalId}:\n${(await paneRows(page, terminalId)).join('\n')}`);
}

/** A new ssh tab with `fields`, made active and started. */
async function startSshTab(page, fields) {
  return page.evaluate((patch) => {
    const store = window.terminalHarness.store.getState();
    const tab = store.addTab('ssh');
    store.updateTab(tab.id, patch);
    store.setActiveTab(tab.id);
    store.triggerStart(tab.id);
    return tab.id;
  }, fields);
}

async function waitConnected(page, tabId, what) {
  await page
    .waitForFunction((id) => window.terminalHarness.store.getState().terminalStates[id] === 'connected', tabId, { timeout: PAGE_MS })
    .catch(() => {
      throw new Failure(`${what}: the tab did not connect`);
    });
}

async function run(binary, shots) {
  const folder = temporaryFolder('corvix-ssh-e2e-');
  const user = execFileSync('id', ['-un'], { encoding: 'utf8' }).trim();
  const sshd = await startSshd(folder, { kbdint: true });
  const scripted = await startAsyncssh(folder);
  const dataHome = join(folder, 'home');
  mkdirSync(dataHome);
  const { server, url } = await startServer(binary, dataHome, { HOME: dataHome });
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
    const page = await context.newPage();
    page.setDefaultTimeout(PAGE_MS);
    page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    const address = new URL(url);
    address.search = '?e2e=terminal';
    await page.goto(address.href);
    await page.waitForFunction(() => window.terminalHarness !== undefined);
    await page.evaluate(() => window.terminalHarness.store.getState().loadFromStore());

    // Key sign-in to sshd; a command typed into the pane answers in the buffer.
    const keyTab = await startSshTab(page, {
      sshHost: '127.0.0.1', sshPort: sshd.port, sshUser: user, sshAuthMethod: 'key',
      sshPrivateKeyPath: sshd.key, sshHostKeyFingerprint: sshd.fingerprint,
    });
    await waitConnected(page, keyTab, 'key sign-in');
    await page.click(`.terminal-pane[data-terminal-id="${keyTab}"] .xterm-screen`);
    await page.keyboard.type('echo ssh-$((6*7))', { delay: 5 });
    await page.keyboard.press('Enter');
    await waitForRow(page, keyTab, 'ssh-42', 'typed command');
    await saveScreenshot(page, join(shots, 'ssh-typed.png'));

    // No saved password: the dialog asks, the page answers, the tab signs in.
    const passwordTab = await startSshTab(page, {
      sshHost: '127.0.0.1', sshPort: scripted.port, sshUser: 'pw', sshAuthMethod: 'password',
      sshHostKeyFingerprint: scripted.fingerprint,
    });
    const dialog = page.locator('.ssh-auth-prompt');
    await dialog.waitFor({ timeout: PAGE_MS }).catch(() => {
      throw new Failure('no sign-in dialog for the missing password');
    });
    const input = dialog.locator('input');
    if ((await input.count()) !== 1 || (await input.getAttribute('type')) !== 'password') throw new Failure('the dialog should hold one masked input');
    await input.fill('secret pw');
    await saveScreenshot(page, join(shots, 'ssh-password-prompt.png'));
    await input.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await waitForRow(page, passwordTab, 'signed-in', 'password sign-in');
    await saveScreenshot(page, join(shots, 'ssh-password-signed-in.png'));
    const saved = readFileSync(join(dataHome, 'com.zembrik.corvix', 'corvix-state.json'), { encoding: 'utf8', flag: 'a+' });
    if (saved.includes('secret pw')) throw new Failure('the typed password reached the state file');

    // A wrong keyboard-interactive answer: the refusal reads whole on the launch overlay. The
    // password tab goes first, so that no reconnect of it asks in between.
    await page.evaluate((id) => window.terminalHarness.store.getState().removeTab(id), passwordTab);
    const kbdTab = await startSshTab(page, {
      sshHost: '127.0.0.1', sshPort: sshd.port, sshUser: user, sshAuthMethod: 'keyboard', sshHostKeyFingerprint: sshd.fingerprint,
    });
    // Its own question, not one the password tab asked before it went.
    const question = page.locator(`.ssh-auth-prompt[data-tab-id="${kbdTab}"]`);
    await question.waitFor({ timeout: PAGE_MS }).catch(() => {
      throw new Failure('no dialog for the keyboard-interactive question');
    });
    await question.locator('input').fill('not the password');
    await question.locator('input').press('Enter');
    const notice = page.locator(`.terminal-pane[data-terminal-id="${kbdTab}"] .start-failure-message`);
    await notice.waitFor({ timeout: PAGE_MS }).catch(async () => {
      await saveScreenshot(page, join(shots, 'ssh-kbdint-failed.png'));
      throw new Failure(`no refusal after a wrong keyboard-interactive answer; the pane shows:\n${(await paneRows(page, kbdTab)).join('\n')}`);
    });
    const refusal = (await notice.textContent()).trim();
    const whole = /^Keyboard-interactive authentication failed for \S.* \(server still offers: [a-z, -]*keyboard-interactive[a-z, -]*\)$/;
    if (!whole.test(refusal)) throw new Failure(`the refusal is not shown whole: "${refusal}"`);
    // The widget's error line holds it whole too, wrapped over its rows.
    const bare = (text) => text.replace(/\s+/g, '');
    const rows = (await paneRows(page, kbdTab)).join('\n');
    if (!bare(rows).includes(bare(`[Error details] ${refusal}`))) throw new Failure(`the pane's error line is not whole:\n${rows}`);
    await saveScreenshot(page, join(shots, 'ssh-kbdint-refused.png'));
    return 'typing through sshd, the password dialog and a refused keyboard-interactive answer work';
  } finally {
    await browser.close();
    await stopServer(server);
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: ssh-views.mjs <corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });
await runScript('ssh views', WHOLE_RUN_MS, () => run(binary, shots));
