#!/usr/bin/env node
// A new user's first SSH connections in the whole front end, against OpenSSH's
// sshd on loopback: the trust question for an unknown host key names the server
// in the page's own dialog (never a native confirm box), a refusal reads as a
// sentence rather than a wire code, Save & Reconnect of a tab behind another one
// reconnects it, and a changed key gets the stronger warning that refuses by default.
//
//   node e2e/ssh-trust.mjs <path of the corvix binary> <screenshot folder>

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Failure, launchBrowser, openFrontEnd, PAGE_MS, runScript, saveScreenshot, seedWorkspace, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';
import { startSshd } from './sshPeers.mjs';

const WHOLE_RUN_MS = 180_000;
const SSH_TAB = 'tab-trust-ssh';
const SHELL_TAB = 'tab-trust-bash';
const WRONG_KEY = 'SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA';

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: node e2e/ssh-trust.mjs <corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });

function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

const pane = (id) => `.terminal-pane[data-terminal-id="${id}"]`;

const paneText = (page, id) =>
  page.evaluate((selector) => [...(document.querySelector(`${selector} .xterm-rows`)?.children ?? [])].map((row) => row.textContent).join('\n'), pane(id));

const waitForState = (page, id, state, what) =>
  page.locator(`${pane(id)}[data-state="${state}"]`).waitFor({ state: 'attached' }).catch(() => {
    throw new Failure(`${what}: ${id} never became ${state}`);
  });

/** Records every state the pane shows from now on, in the page. */
const watchStates = (page, id) =>
  page.evaluate((selector) => {
    const element = document.querySelector(selector);
    window.seenStates = [];
    new MutationObserver(() => window.seenStates.push(element.dataset.state)).observe(element, { attributes: true, attributeFilter: ['data-state'] });
  }, pane(id));

async function openTabSettings(page, id) {
  await page.locator(`.tab-item[data-tab-id="${id}"]`).click({ button: 'right' });
  await page.locator('.tab-bar .context-menu').getByText('Tab Settings', { exact: true }).click();
  await page.locator('[name="sshHost"]').waitFor();
}

async function failureShown(page, id, what) {
  const notice = page.locator(`${pane(id)} [data-testid="start-failure"]`);
  await notice.waitFor();
  const shown = await notice.innerText();
  expect(!/SSH_HOST_KEY/.test(shown), `${what}: the notice shows the wire code: ${shown}`);
  const rows = await paneText(page, id);
  expect(!/SSH_HOST_KEY/.test(rows), `${what}: the pane shows the wire code:\n${rows}`);
  return shown;
}

async function run() {
  const folder = temporaryFolder('corvix-trust-');
  const home = join(folder, 'home');
  const dataHome = join(folder, 'data');
  mkdirSync(home);
  mkdirSync(dataHome);
  const sshd = await startSshd(folder);
  const user = execFileSync('id', ['-un'], { encoding: 'utf8' }).trim();
  const { server, url } = await startServer(binary, dataHome, { HOME: home });
  const context = await launchBrowser('corvix-trust-browser-', { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  try {
    await seedWorkspace(url, [
      { id: SSH_TAB, name: 'sshd', shellType: 'ssh', cwd: '', sshHost: '127.0.0.1', sshPort: sshd.port, sshUser: user, sshAuthMethod: 'key', sshPrivateKeyPath: sshd.key },
      { id: SHELL_TAB, name: 'shell', shellType: 'bash', cwd: '' },
    ]);
    const page = await openFrontEnd(context, url);
    const nativeBoxes = [];
    page.on('dialog', (dialog) => {
      nativeBoxes.push(dialog.message());
      void dialog.dismiss();
    });
    await page.locator('.app-layout[data-loaded="true"]').waitFor();
    await page.locator(`.tab-item[data-tab-id="${SSH_TAB}"]`).click();

    // The unknown key: the page's dialog names the server and shows the fingerprint.
    await page.locator(`${pane(SSH_TAB)} .launch-button`).click();
    const prompt = page.locator('.host-key-trust');
    await prompt.waitFor({ timeout: PAGE_MS }).catch(() => {
      throw new Failure(`no trust dialog in the page (native boxes: ${JSON.stringify(nativeBoxes)})`);
    });
    const asked = await prompt.innerText();
    expect(asked.includes(`127.0.0.1:${sshd.port}`) && asked.includes('target host'), `the trust dialog does not name the server: ${asked}`);
    expect(asked.includes(sshd.fingerprint), `the trust dialog lacks the fingerprint: ${asked}`);
    await saveScreenshot(page, join(shots, 'trust-prompt.png'));
    await prompt.getByRole('button', { name: 'Do not connect' }).click();
    const refused = await failureShown(page, SSH_TAB, 'a refused key');
    expect(refused.includes(sshd.fingerprint) && refused.includes(`127.0.0.1:${sshd.port}`), `the refusal reads ${refused}`);

    // Trusting it saves the fingerprint and connects.
    await page.locator(`${pane(SSH_TAB)} .launch-button`).click();
    await prompt.getByRole('button', { name: 'Trust and reconnect' }).click();
    await waitForState(page, SSH_TAB, 'connected', 'after trusting the key');
    // The save runs beside the reconnect: wait for it to land.
    const saved = await page
      .waitForFunction(
        async ({ id, fingerprint }) => (await window.corvix.getStore()).tabs.find((tab) => tab.id === id)?.sshHostKeyFingerprint === fingerprint,
        { id: SSH_TAB, fingerprint: sshd.fingerprint },
        { timeout: PAGE_MS, polling: 200 },
      )
      .then(() => true, () => false);
    const stored = await page.evaluate(async (id) => (await window.corvix.getStore()).tabs.find((tab) => tab.id === id), SSH_TAB);
    expect(saved, `saved fingerprint ${stored?.sshHostKeyFingerprint}`);

    // Save & Reconnect of the connected tab while another tab is in front: it connects again.
    await page.locator(`.tab-item[data-tab-id="${SHELL_TAB}"]`).click();
    await page.locator(`.tab-slot:not([hidden]) ${pane(SHELL_TAB)}`).waitFor();
    await watchStates(page, SSH_TAB);
    await openTabSettings(page, SSH_TAB);
    await page.fill('[name="sshHost"]', 'localhost');
    await page.click('footer [data-action="save-reconnect"]');
    await page.waitForFunction(() => window.seenStates.includes('connecting') && document.querySelector(
      '.terminal-pane[data-terminal-id="tab-trust-ssh"]')?.dataset.state === 'connected', null, { timeout: PAGE_MS }).catch(async () => {
      throw new Failure(`the background tab did not reconnect: states ${JSON.stringify(await page.evaluate(() => window.seenStates))}`);
    });

    // A key that contradicts the saved one: the stronger warning, refusing by default.
    await page.locator(`.tab-item[data-tab-id="${SSH_TAB}"]`).click();
    await openTabSettings(page, SSH_TAB);
    await page.fill('[name="sshHostKeyFingerprint"]', WRONG_KEY);
    await page.fill('[name="sshHost"]', '127.0.0.1');
    await page.click('footer [data-action="save-reconnect"]');
    const warning = page.locator('.host-key-changed');
    await warning.waitFor();
    const warned = await warning.innerText();
    expect(warned.includes(WRONG_KEY) && warned.includes(sshd.fingerprint) && warned.includes(`127.0.0.1:${sshd.port}`), `the changed-key warning reads ${warned}`);
    const focused = await page.evaluate(() => document.activeElement?.textContent);
    expect(focused === 'Do not connect', `the warning's focused button is ${focused}`);
    await saveScreenshot(page, join(shots, 'changed-key-warning.png'));
    await page.keyboard.press('Enter');
    await warning.waitFor({ state: 'detached' });
    await failureShown(page, SSH_TAB, 'a changed key');
    expect(nativeBoxes.length === 0, `native boxes were shown: ${JSON.stringify(nativeBoxes)}`);
    return `screenshots in ${shots}`;
  } finally {
    await context.close();
    await stopServer(server);
  }
}

await runScript('ssh trust', WHOLE_RUN_MS, run);
