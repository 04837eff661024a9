#!/usr/bin/env node
// A new user's first file panes in the whole front end, against real servers on
// loopback: a new FTP tab lists both sides right after its settings are saved
// (pyftpdlib), and so does a second one; without a credential store the warning
// covers none of the pane's buttons and closes for good; an SFTP pane without a chosen local folder starts in the home
// folder (sshd), a remote folder that cannot be read leaves the path box on the
// folder that is shown, and the background tasks panel covers no button of the
// pane below it and follows the light theme. The saved workspace opens on its active tab.
//
//   node e2e/file-panes.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startPeer, stopPeers } from './fileManagerPeers.mjs';
import { Failure, killServers, launchBrowser, openFrontEnd, PAGE_MS, runScript, saveScreenshot, seedWorkspace, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 200_000;
const CONNECT_MS = 30_000;

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: node e2e/file-panes.mjs <corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shots, { recursive: true });

function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

const remoteRow = (page, name) => page.locator(`.fm-remote .fm-row[data-name="${name}"]`);
const localRow = (page, path) => page.locator(`.fm-local .fm-row[data-path="${path}"]`);
const banners = (page) => page.locator('.file-manager').evaluate((pane) => pane.textContent.match(/Failed to read[^.]*/g) ?? []);

/** A folder sshd's user (this script's) may not read: a locked one, or for root the first process's root. */
function unreadableFolder(root) {
  const locked = join(root, 'locked');
  mkdirSync(locked, { mode: 0o000 });
  for (const folder of [locked, '/proc/1/root']) {
    try {
      readdirSync(folder);
    } catch (error) {
      if (error.code === 'EACCES') return folder;
    }
  }
  return null;
}

/** A new FTP tab from the palette: after Save it lists the server and the chosen local folder. */
async function newFtpTab(page, peer, localDir) {
  await page.keyboard.press('Control+Shift+P');
  await page.locator('.palette-input').fill('New FTP tab');
  await page.keyboard.press('Enter');
  await page.locator('[name="ftpHost"]').waitFor();
  await page.fill('[name="ftpHost"]', peer.tab.ftpHost);
  await page.fill('[name="ftpPort"]', String(peer.tab.ftpPort));
  await page.fill('[name="ftpUser"]', peer.tab.ftpUser);
  await page.fill('[name="ftpPassword"]', peer.tab.ftpPassword);
  await page.fill('[name="ftpLocalPath"]', localDir);
  await page.click('footer [data-action="save"]');
  await remoteRow(page, 'pub').waitFor({ timeout: CONNECT_MS }).catch(async () => {
    await saveScreenshot(page, join(shots, 'ftp-new-tab-failed.png'));
    throw new Failure(`the new FTP tab listed no server folder after Save: ${JSON.stringify(await banners(page))}`);
  });
  await localRow(page, join(localDir, 'local.txt')).waitFor();
  expect((await banners(page)).length === 0, `the new FTP tab shows ${JSON.stringify(await banners(page))}`);
  expect((await page.getByLabel('Remote path').inputValue()) !== '', 'the new FTP tab shows an empty remote path');
  await saveScreenshot(page, join(shots, `ftp-new-tab-${await page.locator('.tab-item').count()}.png`));
}

/** The buttons of the session area whose middle the save warning covers, by their text or label. */
const coveredButtons = (page) => page.evaluate(() => [...document.querySelectorAll('.terminal-area button')].flatMap((button) => {
  const box = button.getBoundingClientRect();
  if (box.width === 0 || box.height === 0 || !button.checkVisibility({ visibilityProperty: true })) return [];
  const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
  const byWarning = top !== null && !button.contains(top) && top.closest('[data-testid="persist-warning"]') !== null;
  return byWarning ? [button.getAttribute('aria-label') || button.textContent.trim()] : [];
}));

/** With no credential store: the warning shows beside the pane's buttons at any width, and closing it holds through later saves. */
async function credentialStoreWarning(page) {
  const warning = page.locator('[data-testid="persist-warning"]');
  await warning.waitFor({ timeout: CONNECT_MS }).catch(() => {
    throw new Failure('no warning that the credential store is missing');
  });
  expect((await warning.textContent()).startsWith('No credential store answers'), `the warning reads ${await warning.textContent()}`);
  const wide = page.viewportSize();
  for (const width of [wide.width, 640]) {
    await page.setViewportSize({ width, height: wide.height });
    const covered = await coveredButtons(page);
    expect(covered.length === 0, `at ${width} px the warning covers ${JSON.stringify(covered)}`);
  }
  await saveScreenshot(page, join(shots, 'ftp-credential-store-warning.png'));
  await page.setViewportSize(wide);
  const paneBox = () => page.locator('.file-manager').evaluate((pane) => JSON.stringify(pane.getBoundingClientRect()));
  const withWarning = await paneBox();
  await warning.getByRole('button', { name: 'Close' }).click();
  await warning.waitFor({ state: 'detached' });
  expect((await paneBox()) === withWarning, `the pane moved when the warning closed: ${withWarning} to ${await paneBox()}`);
}

async function sftpPane(page, home, remoteDir, unreadable) {
  await page.locator('.tab-item[data-tab-id="tab-panes-ssh"]').click();
  await page.locator('.terminal-pane[data-terminal-id="tab-panes-ssh"] .launch-button').click();
  await page.locator('.terminal-pane[data-terminal-id="tab-panes-ssh"][data-state="connected"]').waitFor({ timeout: CONNECT_MS });
  await page.locator('.tab-header-files').click();
  await page.locator('.file-manager').waitFor();
  // No local folder chosen and no desktop folder: the home folder.
  await localRow(page, join(home, 'home-file.txt')).waitFor().catch(async () => {
    throw new Failure(`the local side did not start at home: ${JSON.stringify(await banners(page))}, path "${await page.getByLabel('Local path').inputValue()}"`);
  });
  expect((await page.getByLabel('Local path').inputValue()) === home, 'the local path box is not the home folder');
  expect((await banners(page)).length === 0, `the first open shows ${JSON.stringify(await banners(page))}`);

  // An unreadable folder: the error once, the path box on the folder still listed.
  if (unreadable) {
    await page.getByLabel('Remote path').fill('/');
    await page.getByLabel('Remote path').press('Enter');
    await page.locator('.fm-remote .fm-rows[aria-label="/"]').waitFor();
    await page.getByLabel('Remote path').fill(unreadable);
    await page.getByLabel('Remote path').press('Enter');
    await page.waitForFunction(() => /Failed to read remote directory/.test(document.querySelector('.file-manager')?.textContent ?? ''));
    const [shown] = await banners(page);
    expect(!/Permission denied: Permission denied/.test(shown), `the error repeats itself: ${shown}`);
    const field = await page.getByLabel('Remote path').inputValue();
    const listed = await page.locator('.fm-remote .fm-rows').getAttribute('aria-label');
    expect(field === listed, `the path box says ${field} while the list shows ${listed}`);
  } else {
    console.log('file panes: no folder is unreadable here; the unreadable-folder case is left out');
  }

  // A finished upload keeps the background tasks panel up: it covers no button and follows the theme.
  await page.getByLabel('Remote path').fill(remoteDir);
  await page.getByLabel('Remote path').press('Enter');
  await page.locator(`.fm-remote .fm-rows[aria-label="${remoteDir}"]`).waitFor();
  await localRow(page, join(home, 'home-file.txt')).locator('input').check();
  await page.getByRole('button', { name: '↑ Upload (1)' }).click();
  await page.waitForFunction(() => document.querySelector('.tc-summary')?.textContent === '0 active task(s)');
  await remoteRow(page, 'home-file.txt').waitFor();
  await page.locator('.file-manager .panel-close').click();
  await page.locator('.file-manager').waitFor({ state: 'detached' });
  const covered = await page.evaluate(() => {
    const send = document.querySelector('.compose-send');
    const box = send.getBoundingClientRect();
    const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return send.contains(top) ? null : (top?.closest('section')?.className ?? top?.className ?? 'nothing');
  });
  expect(covered === null, `the Send button is covered by ${covered}`);
  for (let turn = 0; turn < 6 && (await page.evaluate(() => document.documentElement.dataset.theme)) !== 'light'; turn += 1) {
    const before = await page.evaluate(() => document.documentElement.dataset.theme);
    await page.keyboard.press('Control+Shift+P');
    await page.locator('.palette-input').fill('theme');
    await page.keyboard.press('Enter');
    await page.waitForFunction((old) => document.documentElement.dataset.theme !== old, before);
  }
  const panel = await page.locator('.transfer-center').evaluate((element) => getComputedStyle(element).backgroundColor);
  const [r, g, b] = (panel.match(/[\d.]+/g) ?? []).map(Number);
  expect(0.2126 * r + 0.7152 * g + 0.0722 * b > 180, `the panel stays dark in the light theme: ${panel}`);
  await saveScreenshot(page, join(shots, 'tasks-light.png'));
}

async function run() {
  const home = temporaryFolder('corvix-panes-home-');
  const dataHome = temporaryFolder('corvix-panes-data-');
  const localDir = temporaryFolder('corvix-panes-local-');
  const ftpRoot = temporaryFolder('corvix-panes-ftp-');
  writeFileSync(join(home, 'home-file.txt'), 'from home\n');
  writeFileSync(join(localDir, 'local.txt'), 'local\n');
  mkdirSync(join(ftpRoot, 'pub'));
  writeFileSync(join(ftpRoot, 'pub', 'old.txt'), 'old one');
  const sftpRoot = temporaryFolder('corvix-panes-sftp-');
  let context;
  try {
    const ftp = await startPeer('ftp', ftpRoot);
    const ssh = await startPeer('sftp', sftpRoot);
    // No display and no session bus: no credential store answers.
    const { url } = await startServer(binary, dataHome, {
      HOME: home, DISPLAY: undefined, WAYLAND_DISPLAY: undefined, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dataHome, 'no-bus')}`,
    }, ['--serve']);
    await seedWorkspace(url, [{ id: 'tab-panes-ssh', name: 'sftp', cwd: '', ...ssh.tab, [ssh.pathFields.remote]: sftpRoot }]);
    context = await launchBrowser('corvix-panes-browser-', { viewport: { width: 1400, height: 860 }, locale: 'en-US' });
    const page = await openFrontEnd(context, url);
    page.setDefaultTimeout(PAGE_MS);
    page.on('dialog', (dialog) => void dialog.dismiss());
    await page.locator('.app-layout[data-loaded="true"]').waitFor();
    // The saved workspace comes back on its active tab, the one the sidebar marks.
    await page.locator('.tab-header-name').waitFor().catch(() => {
      throw new Failure('the welcome page stands over the saved active tab');
    });
    expect((await page.locator('.welcome').count()) === 0 && (await page.locator('.tab-item.active').getAttribute('data-tab-id')) === 'tab-panes-ssh',
      'the shown tab and the marked tab differ');
    await newFtpTab(page, ftp, localDir);
    await credentialStoreWarning(page);
    // The second new FTP tab is ready once its own settings are saved, not the first one's.
    await newFtpTab(page, ftp, localDir);
    expect((await page.locator('[data-testid="persist-warning"]').count()) === 0, 'the closed warning came back with the next save');
    await sftpPane(page, home, sftpRoot, unreadableFolder(sftpRoot)).catch(async (error) => {
      await page.screenshot({ path: join(shots, 'file-panes-failed.png') });
      throw error;
    });
    return `screenshots in ${shots}`;
  } finally {
    killServers();
    await context?.close();
    await stopPeers();
  }
}

await runScript('file panes', WHOLE_RUN_MS, run);
