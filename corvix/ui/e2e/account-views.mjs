#!/usr/bin/env node
// The sign-in dialog and the account and sync panel in headless Chromium, against
// the real headless host and the account stand-in on loopback: the QR code drawn
// from its content, the QR page's frame held to the QR host by the page's policy,
// a sign-in by QR confirmation, a PIN, an upload that python3-cryptography opens,
// a download, and the sign-out. A screenshot of each view goes to the folder.
//
//   tests/peers/with-secret-service.sh node e2e/account-views.mjs <path of the corvix binary> <screenshot folder>

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  expectTrue,
  Failure,
  killServers,
  launchBrowser,
  openFrontEnd,
  runScript,
  saveScreenshot,
  seedWorkspace,
  startAccountService,
  startServer,
  stopServer,
  temporaryFolder,
} from './serveHarness.mjs';

const WHOLE_RUN_MS = 180_000;
const STEP_MS = 20_000;
const HERE = dirname(fileURLToPath(import.meta.url));
const PIN = '123456';
const TAB = { id: 'tab-account-e2e', name: 'synced host', shellType: 'ssh', sshHost: '127.0.0.1', sshPassword: 'pw-e2e-Secret', neverClose: false };


/** Makes the stand-in answer `route` (its path, "/" as "_") with this JSON body until cleared. */
function script(folder, route, body) {
  const file = join(folder, 'script', `${route}.json`);
  if (body === null) return rmSync(file, { force: true });
  mkdirSync(join(folder, 'script'), { recursive: true });
  writeFileSync(file, JSON.stringify({ status: 200, body: JSON.stringify(body) }));
}

function journal(folder) {
  try {
    return readFileSync(join(folder, 'journal.jsonl'), 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}


async function signIn(page, service, shots) {
  // The first code comes with its content: drawn here, no frame; nobody confirms it yet.
  script(service, 'api_sso_v1_wechat_status', { status: 'waiting' });
  script(service, 'api_sso_v1_wechat_qr', { qrcode_url: 'https://127.0.0.1:9/qr?x=1', state: 'st-1', qr_content: 'https://sso.example.test/confirm?state=st-1' });
  await page.evaluate(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => window.__violations.push(`${event.effectiveDirective} ${event.blockedURI}`));
  });
  await page.click('button[data-action="account"]');
  await page.waitForSelector('.login-card canvas.login-qrcode-canvas', { timeout: STEP_MS });
  const canvas = await page.evaluate(() => {
    const element = document.querySelector('canvas.login-qrcode-canvas');
    const pixels = element.getContext('2d').getImageData(0, 0, element.width, element.height).data;
    let dark = 0;
    for (let at = 0; at < pixels.length; at += 4) if (pixels[at] === 0) dark += 1;
    return { width: element.width, cssWidth: element.style.width, dark, ratio: window.devicePixelRatio };
  });
  expectTrue(canvas.width % 6 === 0 && canvas.width / 6 >= 29 && canvas.cssWidth === `${canvas.width / canvas.ratio}px`, `QR canvas ${JSON.stringify(canvas)}`);
  expectTrue(canvas.dark > 0, 'the QR canvas holds no dark module');
  await saveScreenshot(page, join(shots, 'login-qr-content.png'));

  // A new code without content shows the service's page in a frame, which the policy keeps to the QR host.
  script(service, 'api_sso_v1_wechat_qr', { qrcode_url: 'https://127.0.0.1:9/qr?x=1', state: 'st-1' });
  await page.click('.login-qrcode-actions button:first-child');
  const frame = await page.waitForSelector('iframe.login-qrcode-frame', { timeout: STEP_MS });
  expectTrue((await frame.getAttribute('sandbox')) === 'allow-scripts allow-same-origin', 'the QR frame is not sandboxed');
  expectTrue((await frame.getAttribute('src')) === 'https://127.0.0.1:9/qr?x=1&self_redirect=true', `frame address ${await frame.getAttribute('src')}`);
  await page.waitForFunction(() => window.__violations.some((v) => v.startsWith('frame-src') && v.includes('127.0.0.1:9')), null, { timeout: STEP_MS });

  // The code tab refuses an identifier before any request; the service refuses a wrong password.
  await page.click('.login-tab[data-tab="code"]');
  await page.fill('input[name="identifier"]', '12000000000');
  await page.click('.login-send-btn');
  await page.waitForSelector('.login-email-msg.error:has-text("Enter a valid phone number or email")', { timeout: STEP_MS });
  await page.click('.login-tab[data-tab="password"]');
  await page.fill('input[name="account"]', 'ada');
  await page.fill('input[name="password"]', 'wrong');
  await page.press('input[name="password"]', 'Enter');
  await page.waitForSelector('.login-email-msg.error', { timeout: STEP_MS });
  await saveScreenshot(page, join(shots, 'login-password-refused.png'));

  // Back on the QR tab the user confirms: the poll signs in and the dialog closes.
  script(service, 'api_sso_v1_wechat_status', null);
  await page.click('.login-tab[data-tab="wechat"]');
  await page.waitForSelector('.login-card', { state: 'detached', timeout: STEP_MS });
  await page.waitForSelector('button.sync-entry-btn[title="Sync & account"]', { timeout: STEP_MS });
}

async function syncRoundTrip(page, service, shots) {
  await page.click('button[data-action="account"]');
  await page.waitForSelector('.sync-section[data-view="set"]', { timeout: STEP_MS });
  await page.fill('input[name="newPin"]', '12345');
  await page.fill('input[name="confirmPin"]', '12345');
  await page.click('button:has-text("Set PIN")');
  await page.waitForSelector('.sync-message.error:has-text("at least 6")', { timeout: STEP_MS });
  await page.fill('input[name="newPin"]', PIN);
  await page.fill('input[name="confirmPin"]', PIN);
  await page.click('button:has-text("Set PIN")');
  await page.waitForSelector('.sync-section[data-view="ready"]', { timeout: STEP_MS });
  await saveScreenshot(page, join(shots, 'sync-ready.png'));

  await page.fill('input[name="pin"]', PIN);
  await page.press('input[name="pin"]', 'Enter');
  await page.waitForSelector('.sync-message.success:has-text("Uploaded successfully")', { timeout: STEP_MS });
  const push = journal(service).find((entry) => entry.target === '/api/sync.php?action=push');
  expectTrue(push, 'the stand-in got no push');
  expectTrue(!push.body.includes(TAB.sshPassword), 'the pushed body holds the tab password in the clear');
  const plain = execFileSync('python3', [join(HERE, 'sync_envelope.py'), 'decrypt'], {
    input: push.body,
    env: { ...process.env, SYNC_PIN: PIN },
    encoding: 'utf8',
    timeout: STEP_MS,
  });
  const snapshot = JSON.parse(plain);
  expectTrue(snapshot.tabs?.some((tab) => tab.id === TAB.id && tab.sshPassword === TAB.sshPassword), `the envelope does not carry the tab: ${JSON.stringify(snapshot.tabs)}`);

  await page.fill('input[name="pin"]', PIN);
  await page.click('button[data-action="pull"]');
  await page.waitForSelector('.sync-message.success:has-text("Downloaded and restored")', { timeout: STEP_MS });
  await page.waitForSelector('.sync-last:has-text("Last sync")', { timeout: STEP_MS });
  await saveScreenshot(page, join(shots, 'sync-pulled.png'));

  await page.click('button[data-action="logout"]');
  await page.waitForSelector('.sync-panel', { state: 'detached', timeout: STEP_MS });
  await page.waitForSelector('button[data-action="account"][title="Login / Register"]', { timeout: STEP_MS });
  expectTrue(journal(service).some((entry) => entry.target === '/logout?format=json'), 'the sign-out did not reach the service');
}

async function run(binary, shots) {
  mkdirSync(shots, { recursive: true });
  const serviceFolder = temporaryFolder('corvix-account-service-');
  const service = await startAccountService(serviceFolder, STEP_MS);
  const origin = `http://127.0.0.1:${service.port}`;
  const dataHome = temporaryFolder('corvix-account-data-');
  const context = await launchBrowser('corvix-account-browser-', { viewport: { width: 1100, height: 760 }, locale: 'en-US' });
  try {
    const env = { ZEMBRIK_SSO_ORIGIN: origin, ZEMBRIK_SERVICE_URL: origin };
    const { server, url } = await startServer(binary, dataHome, env);
    await seedWorkspace(url, [TAB]);
    const page = await openFrontEnd(context, url);
    await page.waitForSelector('.app-layout[data-loaded="true"]', { timeout: STEP_MS });
    await signIn(page, serviceFolder, shots);
    await syncRoundTrip(page, serviceFolder, shots);
    await stopServer(server);
    return 'QR sign-in, PIN, push opened by python3-cryptography, pull and sign-out';
  } finally {
    killServers();
    service.stop();
    await context.close();
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: node e2e/account-views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('account views', WHOLE_RUN_MS, () => run(binary, shots));
