#!/usr/bin/env node
// Our dialogs in headless Chromium against the real `corvix --serve`: Tab Settings
// saves an ssh, an ftps and an rdp tab into the stored workspace, the host library
// keeps a password in the credential store and not in local storage, and the
// ~/.ssh/config import creates tabs from a temporary configuration. The views are
// mounted by the test harness (e2e/harness), served to the page by the browser
// itself, so the application build stays as it ships. Screenshots go to the given
// folder and are checked not blank.
//
//   node e2e/views.mjs <path of the corvix binary> <screenshot folder>
// (needs a Secret Service: run it under tests/peers/with-secret-service.sh)

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { build } from 'vite';
import { Failure, killServers, launchBrowser, runScript, saveScreenshot, seedWorkspace, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const SAVED_WITHIN_MS = 5_000;
const HARNESS_PATH = '/e2e-harness/';
const HARNESS_CONFIG = resolve(import.meta.dirname, 'harness/vite.config.ts');
const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

const TABS = [
  { id: 'tab-e2e-ssh', name: 'ssh tab', shellType: 'ssh', cwd: '', neverClose: false, sshHost: 'old.example.test', sshPort: 22, sshUser: '', sshAuthMethod: 'password' },
  { id: 'tab-e2e-ftps', name: 'ftps tab', shellType: 'ftps', cwd: '', neverClose: false, ftpHost: '', ftpPort: 21 },
  { id: 'tab-e2e-rdp', name: 'rdp tab', shellType: 'rdp', cwd: '', neverClose: false, rdpHost: '', rdpPort: 3389 },
];

const SSH_CONFIG = `Host *
  ServerAliveInterval 30

Host web
  HostName web.example.test
  User deploy
  Port 2222
  IdentityFile ~/.ssh/id_web

Host db
  HostName db.example.test
`;

async function buildHarness() {
  const outDir = temporaryFolder('corvix-e2e-harness-');
  await build({ configFile: HARNESS_CONFIG, build: { outDir, emptyOutDir: true }, logLevel: 'error' });
  return outDir;
}

/** Serves the harness build under HARNESS_PATH of the host's own origin. */
async function routeHarness(context, origin, folder) {
  await context.route(`${origin}${HARNESS_PATH}**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice(HARNESS_PATH.length) || 'index.html';
    const file = resolve(folder, path);
    if (!file.startsWith(folder)) return route.fulfill({ status: 404 });
    try {
      return route.fulfill({ status: 200, contentType: MIME[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    } catch {
      return route.fulfill({ status: 404 });
    }
  });
}

async function openHarness(context, url, query) {
  const { origin, hash } = new URL(url);
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`${origin}${HARNESS_PATH}index.html?${query}${hash}`);
  await page.waitForSelector('[role="dialog"]', { timeout: 90_000 }); // a loaded machine takes its time
  return page;
}

const screenshot = (page, folder, name) => saveScreenshot(page, join(folder, `${name}.png`), { fullPage: true });

const storedTab = (page, id) =>
  page.evaluate(async (tabId) => (await window.corvix.getStore()).tabs.find((tab) => tab.id === tabId), id);

/** Waits for the workspace save after the dialog closed, and returns the stored tab. */
async function savedTab(page, id, done) {
  await page.waitForFunction(() => window.harness.closed === true);
  const deadline = Date.now() + SAVED_WITHIN_MS;
  let tab;
  while (Date.now() < deadline) {
    tab = await storedTab(page, id);
    if (tab && done(tab)) return tab;
    await page.waitForTimeout(100);
  }
  throw new Failure(`the saved ${id} did not reach the stored workspace; store_get gave ${JSON.stringify(tab)}`);
}

function expectMembers(tab, expected, absent = []) {
  for (const [key, value] of Object.entries(expected)) {
    if (JSON.stringify(tab[key]) !== JSON.stringify(value)) throw new Failure(`${tab.id}.${key} is ${JSON.stringify(tab[key])}, not ${JSON.stringify(value)}`);
  }
  for (const key of absent) if (key in tab) throw new Failure(`${tab.id} still has ${key}`);
}

async function sshTab(context, url, shots) {
  const page = await openHarness(context, url, 'tab=tab-e2e-ssh');
  await page.fill('[name="sshHost"]', ' ssh.example.test ');
  await page.fill('[name="sshPort"]', '2222');
  await page.fill('[name="sshUser"]', 'deploy');
  await page.fill('[name="sshPassword"]', 's3cret pw');
  await page.fill('[name="sshJumpPort"]', '2200'); // without a jump host: not saved
  await page.click('text=Add Forward');
  await page.click('text=Add rule');
  await screenshot(page, shots, 'tab-settings-ssh');
  await page.click('footer [data-action="save"]');
  const tab = await savedTab(page, 'tab-e2e-ssh', (stored) => stored.sshHost === 'ssh.example.test');
  expectMembers(tab, { sshPort: 2222, sshUser: 'deploy', sshPassword: 's3cret pw', sshAuthMethod: 'password', sshFileProtocol: 'sftp' }, ['sshJumpPort', 'ftpPort', 'rdpPort']);
  if (tab.sshPortForwards?.length !== 1 || tab.sshPortForwards[0].localPort !== 8080) throw new Failure(`forwards ${JSON.stringify(tab.sshPortForwards)}`);
  await page.close();
}

async function ftpsTab(context, url, shots) {
  const page = await openHarness(context, url, 'tab=tab-e2e-ftps');
  await page.fill('[name="ftpHost"]', ' files.example.test ');
  await page.fill('[name="ftpPort"]', '');
  await page.fill('[name="ftpUser"]', 'reader');
  await page.fill('[name="ftpRemotePath"]', ' ');
  await page.selectOption('[name="ftpEncoding"]', 'gbk');
  await screenshot(page, shots, 'tab-settings-ftps');
  await page.click('footer [data-action="save"]');
  const tab = await savedTab(page, 'tab-e2e-ftps', (stored) => stored.ftpHost === 'files.example.test');
  expectMembers(tab, { ftpPort: 990, ftpUser: 'reader', ftpRemotePath: '/', ftpEncoding: 'gbk', ftpPassive: true }, ['sshPort', 'rdpPort', 'ftpLocalPath']);
  await page.close();
}

async function rdpTab(context, url, shots) {
  const page = await openHarness(context, url, 'tab=tab-e2e-rdp');
  await page.fill('[name="name"]', '');
  await page.fill('[name="rdpHost"]', ' 10.0.0.7 ');
  await page.fill('[name="rdpPort"]', '3390');
  await page.selectOption('[name="rdpResolution"]', '1920x1080');
  if ((await page.locator('text=Auto-response').count()) !== 0) throw new Failure('an rdp tab shows the auto-response rules');
  await screenshot(page, shots, 'tab-settings-rdp');
  await page.click('footer [data-action="save"]');
  const tab = await savedTab(page, 'tab-e2e-rdp', (stored) => stored.rdpHost === '10.0.0.7');
  expectMembers(tab, { name: '10.0.0.7:3390', rdpPort: 3390, rdpResolution: '1920x1080', rdpDriveRedirect: 'downloads' }, ['sshPort', 'ftpPort', 'rdpDomain']);
  await page.close();
}

async function hostLibrary(context, url, shots) {
  const page = await openHarness(context, url, 'view=host-library');
  await page.click('footer >> text=New host');
  await page.fill('[name="hostAddress"]', ' lib.example.test ');
  await page.fill('[name="hostPassword"]', 'library pw');
  await page.fill('[name="hostTags"]', 'prod, eu');
  await page.click('[data-action="save-host"]');
  await page.waitForSelector('.hl-row');
  await screenshot(page, shots, 'host-library');
  const { stored, secret } = await page.evaluate(async () => {
    const text = localStorage.getItem('zembrik.hostLibrary.v1');
    const [entry] = JSON.parse(text);
    return { stored: text, secret: await window.corvix.hostLibrarySecretGet(entry.id, 'password') };
  });
  if (/password|passphrase|library pw/.test(stored.replace('"authMethod":"password"', ''))) throw new Failure(`local storage holds a secret: ${stored}`);
  if (!stored.includes('"tags":["prod","eu"]')) throw new Failure(`the entry was stored as ${stored}`);
  if (secret !== 'library pw') throw new Failure(`the credential store gave ${JSON.stringify(secret)}`);
  await page.close();
}

async function sshImport(context, url, shots) {
  const page = await openHarness(context, url, 'view=ssh-import');
  await page.waitForFunction(() => !document.body.textContent.includes('Reading ~/.ssh/config'));
  // A locator's read would wait out its whole timeout when there is no notice.
  const notice = await page.$eval('.hl-notice', (element) => element.textContent).catch(() => null);
  if (notice?.includes('not available yet')) return 'not run: ssh_config_hosts is not available yet';
  await screenshot(page, shots, 'ssh-import');
  await page.click('[data-action="ssh-import"]');
  await page.waitForFunction(() => window.harness.imported !== null);
  const imported = await page.evaluate(() => window.harness.imported);
  if (imported !== 2) throw new Failure(`the import created ${imported} tabs, not 2 (the wildcard entry stays unticked)`);
  const deadline = Date.now() + SAVED_WITHIN_MS;
  let tabs = [];
  while (Date.now() < deadline && !tabs.some((tab) => tab.name === 'db')) {
    tabs = await page.evaluate(async () => (await window.corvix.getStore()).tabs);
    await page.waitForTimeout(100);
  }
  const web = tabs.find((tab) => tab.name === 'web');
  if (!web) throw new Failure(`no imported tabs in ${JSON.stringify(tabs)}`);
  expectMembers(web, { shellType: 'ssh', sshHost: 'web.example.test', sshPort: 2222, sshUser: 'deploy', sshAuthMethod: 'key' });
  await page.close();
  return 'run';
}

async function run(binary, shotFolder) {
  const shots = resolve(shotFolder);
  mkdirSync(shots, { recursive: true });
  const harness = await buildHarness();
  const dataHome = temporaryFolder('corvix-e2e-data-');
  const home = temporaryFolder('corvix-e2e-home-');
  mkdirSync(join(home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home, '.ssh', 'config'), SSH_CONFIG, { mode: 0o600 });

  const context = await launchBrowser('corvix-views-browser-');
  let importNote;
  try {
    const { server, url } = await startServer(binary, dataHome, { HOME: home });
    await routeHarness(context, new URL(url).origin, harness);
    await seedWorkspace(url, TABS);

    await sshTab(context, url, shots);
    await ftpsTab(context, url, shots);
    await rdpTab(context, url, shots);
    await hostLibrary(context, url, shots);
    importNote = await sshImport(context, url, shots);

    const file = readFileSync(join(dataHome, 'com.zembrik.corvix', 'corvix-state.json'), 'utf8');
    if (file.includes('s3cret pw')) throw new Failure('the state file holds the ssh password');
    await stopServer(server);
  } finally {
    killServers();
    await context.close();
  }
  return `ssh, ftps and rdp tabs saved, host library secret in the credential store, ssh config import ${importNote}`;
}

const [binary, shotFolder] = process.argv.slice(2);
if (!binary || !shotFolder) {
  console.error('usage: node e2e/views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('views', WHOLE_RUN_MS, () => run(binary, shotFolder));
