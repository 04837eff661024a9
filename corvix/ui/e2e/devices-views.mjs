#!/usr/bin/env node
// The devices sidebar, the device panel and the assistance dialog in headless
// Chromium, against the real headless host and the devices stand-in on
// loopback: this machine registered from the panel, a second device of the
// account listed, a remark that renames its row, and an assistance request
// that waits for the partner and is withdrawn when the dialog closes. A
// screenshot of each view goes to the folder.
//
//   tests/peers/with-secret-service.sh node e2e/devices-views.mjs <path of the corvix binary> <screenshot folder>

import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Failure, killServers, launchBrowser, openFrontEnd, runScript, saveScreenshot, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 180_000;
const STEP_MS = 20_000;
const HERE = dirname(fileURLToPath(import.meta.url));

function startService(folder) {
  return new Promise((resolve, reject) => {
    const service = spawn('python3', [join(HERE, 'account_service.py'), folder], { stdio: ['pipe', 'pipe', 'pipe'] });
    let errors = '';
    service.stderr.on('data', (chunk) => (errors = (errors + chunk).slice(-4000)));
    const timer = setTimeout(() => reject(new Failure(`the service stand-in did not start\n${errors}`)), STEP_MS);
    createInterface({ input: service.stdout }).on('line', (line) => {
      const ready = /^ready (\d+)$/.exec(line.trim());
      if (!ready) return;
      clearTimeout(timer);
      resolve({ port: Number(ready[1]), stop: () => service.stdin.end() });
    });
    service.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Failure(`the service stand-in ended (code ${code})\n${errors}`));
    });
  });
}

const post = (url, body, headers = {}) =>
  fetch(url, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded', ...headers }, body, signal: AbortSignal.timeout(10_000) }).then(
    (response) => response.json(),
  );

function hostCall(url, command, body) {
  const address = new URL(url);
  return fetch(`${address.origin}/__ipc/${command}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-corvix-token': address.hash.slice('#token='.length) },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  }).then(async (response) => {
    if (response.status !== 200) throw new Failure(`${command}: ${await response.text()}`);
    return response.json();
  });
}

const expectTrue = (condition, message) => {
  if (!condition) throw new Failure(message);
};

async function run(binary, shots) {
  mkdirSync(shots, { recursive: true });
  const serviceFolder = temporaryFolder('corvix-devices-service-');
  const service = await startService(serviceFolder);
  const origin = `http://127.0.0.1:${service.port}`;
  const dataHome = temporaryFolder('corvix-devices-data-');
  const context = await launchBrowser('corvix-devices-browser-', { viewport: { width: 1200, height: 800 }, locale: 'en-US' });
  try {
    const { server, url } = await startServer(binary, dataHome, { ZEMBRIK_SSO_ORIGIN: origin, ZEMBRIK_SERVICE_URL: origin });
    const login = await post(`${origin}/api/sso/v1/login/password`, 'client_id=qx_7TmRwPa3Lz8NvEy5KdUo2S&account=ada&password=pw-7Qx%21');
    const sid = login.session_id;
    expectTrue(typeof sid === 'string' && sid !== '', 'no session from the stand-in');
    await hostCall(url, 'auth_save_token', { token: sid });
    // A second machine of the account.
    const other = await post(`${origin}/api/devices/register`, 'fingerprint=ffff0000&platform=linux&name=lab-box&hostname=lab', { 'X-Zembrik-Sid': sid });
    const otherId = other.device.id;

    const page = await openFrontEnd(context, url);
    await page.waitForSelector('.app-layout[data-loaded="true"]', { timeout: STEP_MS });
    const sidebar = page.locator('[data-view="devices-sidebar"]');
    await sidebar.getByText('Devices on this account').waitFor({ timeout: STEP_MS });
    await sidebar.locator(`[data-device="${otherId}"]`).waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'devices-sidebar.png'));

    // This machine, not listed yet: register it from its panel.
    await sidebar.locator('[data-device="__self__"]').click();
    const panel = page.locator('[data-view="device-panel"]');
    await panel.getByRole('button', { name: 'Register this computer', exact: true }).click();
    await panel.getByText('This computer is registered.').waitFor({ timeout: STEP_MS });
    const status = await hostCall(url, 'devices_status', {});
    expectTrue(status.registered === true && status.device_id !== '', `this machine is not registered: ${JSON.stringify(status)}`);
    await sidebar.locator(`[data-device="${status.device_id}"]`).getByText('This device').waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'device-panel-self.png'));
    await panel.locator('.device-panel-x').click();

    // The other machine's panel, and a remark that renames its row.
    const row = sidebar.locator(`[data-device="${otherId}"]`);
    await row.locator('.device-open').click();
    await panel.getByRole('heading', { name: 'lab-box', exact: true }).waitFor({ timeout: STEP_MS });
    await panel.getByText('Connect (Zembrik channel)').waitFor();
    await saveScreenshot(page, join(shots, 'device-panel-other.png'));
    await panel.locator('.device-panel-x').click();
    await row.locator('.device-more').click();
    await row.getByRole('button', { name: 'Remark', exact: true }).click();
    await sidebar.locator('input[placeholder="Remark for this device"]').fill('Lab machine');
    await sidebar.getByRole('button', { name: 'Save', exact: true }).click();
    await sidebar.locator(`[data-device="${otherId}"]`).getByText('Lab machine').waitFor({ timeout: STEP_MS });

    // Assistance: this machine's code, then a request that waits and is withdrawn.
    await sidebar.getByRole('button', { name: 'Assist', exact: true }).click();
    const dialog = page.locator('[data-view="assist"]');
    await dialog.getByText('123 456 789').waitFor({ timeout: STEP_MS });
    await dialog.locator('input[name="assist-code"]').fill('111-222-333');
    expectTrue((await dialog.locator('input[name="assist-code"]').inputValue()) === '111222333', 'the code input kept more than digits');
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await dialog.getByText('Waiting for approval').waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'assist-dialog.png'));
    await dialog.locator('.assist-footer button').click();
    await dialog.waitFor({ state: 'detached', timeout: STEP_MS });
    await stopServer(server);
    return 'sidebar, this machine registered from its panel, the other panel, a remark, an assistance request withdrawn';
  } finally {
    killServers();
    service.stop();
    await context.close();
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: node e2e/devices-views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('devices views', WHOLE_RUN_MS, () => run(binary, shots));
