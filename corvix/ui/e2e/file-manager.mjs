#!/usr/bin/env node
// The file manager pane in headless Chromium against the real `corvix --serve`
// and a real server on loopback, one scenario for every kind of remote peer:
// the local side runs on the local_* commands over a temporary folder, the
// remote side on the tab's own commands against the peer's folder. Browses,
// shows server names as text, uploads three files, downloads a folder,
// renames, deletes, changes a mode in the properties dialog (where the tab
// kind can) and opens a 10,000-entry folder; results are checked on disk and
// screenshots checked not blank.
//
//   node e2e/file-manager.mjs <corvix binary> <screenshot folder> <ftp|ftps|sftp|scp>
//
// ftp and ftps run pyftpdlib; sftp and scp run sshd, the tab moving files by
// SFTP or by SCP and shell commands.

import { createHash, randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PEER_KINDS, startPeer, stopPeers } from './fileManagerPeers.mjs';
import { Failure, killServers, launchBrowser, openFrontEnd, runScript, saveScreenshot, seedWorkspace, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const BIG_FOLDER_MS = 2_000;
const BIG_FOLDER_ENTRIES = 10_000;
const CONNECT_MS = 30_000;
// A name a server may send: markup, an ampersand and CJK text, never HTML.
const MARKUP_NAME = '<img src=x onerror=window.__injected=1> & 中文.txt';
const UPLOADS = [['one.txt', 1], ['two.txt', 2_048], ['three.txt', 300_000]];

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const sizeText = (bytes) => (bytes < 1024 ? `${bytes} B` : `${(bytes / 1024).toFixed(1)} KB`);

/** The server's folder: a small site, files to rename, delete and chmod, a markup name and a big folder. */
function makeRemoteTree(root) {
  for (const dir of ['pub/site/css', 'big']) mkdirSync(join(root, dir), { recursive: true });
  const files = { 'pub/site/index.html': '<h1>index</h1>\n', 'pub/site/css/style.css': randomBytes(5_000), 'pub/old.txt': 'old one', 'pub/run.sh': 'echo run\n', [`pub/${MARKUP_NAME}`]: 'markup' };
  for (const [path, content] of Object.entries(files)) writeFileSync(join(root, path), content);
  chmodSync(join(root, 'pub/run.sh'), 0o644);
  for (let i = 0; i < BIG_FOLDER_ENTRIES; i++) writeFileSync(join(root, 'big', `entry-${String(i).padStart(5, '0')}.dat`), '');
}

const remoteRow = (page, name) => page.locator(`.fm-remote .fm-row[data-name="${name}"]`);
const localRow = (page, path) => page.locator(`.fm-local .fm-row[data-path="${path}"]`);

async function goRemote(page, path) {
  await page.getByLabel('Remote path').fill(path);
  await page.getByLabel('Remote path').press('Enter');
  await page.locator(`.fm-remote .fm-rows[aria-label="${path}"]`).waitFor();
}

/** Waits until the queue is idle; a failed entry fails the run with its error. */
async function transfersSettled(page) {
  await page.waitForFunction(() => document.querySelector('.tc-summary')?.textContent === '0 active task(s)');
  const failed = await page.locator('.tc-row[data-state="failed"] .tc-error').evaluateAll((marks) => marks.map((mark) => mark.title));
  if (failed.length > 0) throw new Failure(`transfers failed: ${failed.join('; ')}`);
}

/** Shows the tab's pane and waits for its first remote listing; an SSH tab is connected first, from the pane's own hint. */
async function openPane(page, peer, tabName) {
  await page.locator('.tab-bar').getByText(tabName).click();
  if (peer.ssh) {
    const files = page.getByRole('button', { name: 'Files', exact: true });
    await files.click();
    await page.getByText('SSH is not connected. Connect first to transfer files.').waitFor();
    await files.click();
    await page.locator('.tab-slot:not([hidden])').getByRole('button', { name: /^Connect/ }).click();
    await files.click();
  }
  await page.locator('.file-manager').waitFor();
  await remoteRow(page, 'old.txt').waitFor({ timeout: CONNECT_MS });
}

/** Answers the page's next prompt or confirmation; resolves to its text. */
const answerDialog = (page, answer) =>
  new Promise((done) => page.once('dialog', (dialog) => {
    done(dialog.message());
    void dialog.accept(answer);
  }));

async function checkNamesAreText(page) {
  const row = remoteRow(page, MARKUP_NAME);
  await row.waitFor();
  if ((await row.locator('.fm-name').textContent()) !== MARKUP_NAME) throw new Failure('the markup name is not shown as its text');
  if ((await page.locator('.fm-remote .fm-rows img').count()) !== 0) throw new Failure('a server name became an element');
  if (await page.evaluate(() => window.__injected !== undefined)) throw new Failure('a server name ran as script');
}

async function checkProperties(page, peer, root, remote) {
  await goRemote(page, remote('/pub'));
  await remoteRow(page, 'run.sh').click();
  await page.keyboard.press('F9');
  const dialog = page.getByRole('dialog', { name: 'Properties: run.sh' });
  if (!peer.chmod) {
    await dialog.getByText('FTP/FTPS does not support changing permissions or owner online.', { exact: false }).waitFor();
    if ((await dialog.getByRole('button', { name: 'OK' }).count()) !== 0) throw new Failure('the FTP properties dialog offers to save');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    return 'read-only properties';
  }
  await dialog.getByTestId('mode').filter({ hasText: '0644' }).waitFor();
  for (const bit of ['owner-64', 'group-8', 'others-1']) await dialog.getByLabel(bit).check();
  await dialog.getByTestId('mode').filter({ hasText: '0755' }).waitFor();
  await dialog.getByRole('button', { name: 'OK' }).click();
  await dialog.waitFor({ state: 'detached' });
  const mode = statSync(join(root, 'pub/run.sh')).mode & 0o7777;
  if (mode !== 0o755) throw new Failure(`run.sh has mode ${mode.toString(8)} after the change to 0755`);
  return 'chmod 0755';
}

/** Opens the big folder; its time limit allows for what the same listing costs as a bare command right now. */
async function checkBigFolder(page, peer, tabId, remote) {
  const listing = peer.tab.shellType === 'ssh' ? 'sftpList' : 'ftpList';
  const bare = await page.evaluate(async ([method, tab, path]) => {
    const started = performance.now();
    const entries = await window.corvix[method](tab, path);
    return { ms: performance.now() - started, count: entries.length };
  }, [listing, tabId, remote('/big')]);
  if (bare.count !== BIG_FOLDER_ENTRIES) throw new Failure(`the big folder listed ${bare.count} entries`);
  const started = Date.now();
  await goRemote(page, remote('/big'));
  await remoteRow(page, 'entry-00000.dat').waitFor();
  const opened = Date.now() - started;
  if (opened > BIG_FOLDER_MS + bare.ms) throw new Failure(`the ${BIG_FOLDER_ENTRIES}-entry folder took ${opened} ms (the bare listing ${Math.round(bare.ms)} ms)`);
  await page.locator('.fm-remote .fm-rows').evaluate((rows) => (rows.scrollTop = rows.scrollHeight));
  await remoteRow(page, 'entry-09999.dat').waitFor();
  const rendered = await page.locator('.fm-remote .fm-row').count();
  if (rendered > 200) throw new Failure(`${rendered} rows rendered for one view`);
  return `${BIG_FOLDER_ENTRIES} entries in ${opened} ms (bare listing ${Math.round(bare.ms)} ms)`;
}

/** The banner and the transfer rows with their errors, for a failure's report. */
const paneReport = (page) =>
  page.evaluate(() => [
    document.querySelector('.fm-banner')?.textContent ?? '(no banner)',
    ...[...document.querySelectorAll('.tc-row')].map((row) => `${row.dataset.state}: ${row.textContent} ${row.querySelector('.tc-error')?.title ?? ''}`),
  ].join('\n')).catch((error) => `(no report: ${error.message})`);

/** The scenario, the same for every peer: results are checked in the peer's folder `root`. */
async function scenario(page, { kind, peer, tab, root, localDir, remote, shot }) {
  await openPane(page, peer, tab.name);

  // Browse: the local folder from the tab, the remote folder with its entries, in and out of a subfolder.
  await localRow(page, join(localDir, 'one.txt')).waitFor();
  await remoteRow(page, 'site').dblclick();
  await remoteRow(page, 'index.html').waitFor();
  await page.locator('.fm-remote .fm-parent').dblclick();
  await remoteRow(page, 'site').waitFor();
  await checkNamesAreText(page);
  await saveScreenshot(page, shot('file-manager'));

  // Upload three files: tick them, press Upload; the server holds the same bytes and the list shows their sizes.
  for (const [name] of UPLOADS) await localRow(page, join(localDir, name)).locator('input').check();
  await page.getByRole('button', { name: '↑ Upload (3)' }).click();
  await transfersSettled(page);
  for (const [name, size] of UPLOADS) {
    const row = remoteRow(page, name);
    await row.waitFor();
    if ((await row.locator('.fm-col-size').textContent()) !== sizeText(size)) throw new Failure(`${name} is listed with the wrong size`);
    const uploaded = join(root, 'pub', name);
    if (!existsSync(uploaded) || sha256(uploaded) !== sha256(join(localDir, name))) throw new Failure(`${name} did not arrive whole`);
  }
  await saveScreenshot(page, shot('transfer-centre'));

  // Download a folder: the local copy holds the server's files, the subfolder's too.
  await remoteRow(page, 'site').click();
  await page.locator('.fm-remote .fm-side-title').getByRole('button', { name: 'Download', exact: true }).click();
  await transfersSettled(page);
  await localRow(page, join(localDir, 'site')).waitFor();
  for (const file of ['index.html', 'css/style.css']) {
    const local = join(localDir, 'site', file);
    if (!existsSync(local) || sha256(local) !== sha256(join(root, 'pub/site', file))) throw new Failure(`the downloaded folder lacks ${file} or holds other bytes`);
  }

  // Rename and delete, with the page's own prompt and confirmation; the server's folder follows.
  const renamed = answerDialog(page, 'renamed.txt');
  await remoteRow(page, 'old.txt').click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Rename/ }).click();
  await renamed;
  await remoteRow(page, 'renamed.txt').waitFor();
  if (existsSync(join(root, 'pub/old.txt')) || readFileSync(join(root, 'pub/renamed.txt'), 'utf8') !== 'old one') throw new Failure('the rename did not move the file on the server');
  const confirmation = answerDialog(page);
  await remoteRow(page, 'renamed.txt').click({ button: 'right' });
  await page.getByRole('menuitem', { name: /^Delete/ }).click();
  if ((await confirmation) !== 'Are you sure you want to delete file "renamed.txt"?') throw new Failure(`unexpected confirmation: ${await confirmation}`);
  await remoteRow(page, 'renamed.txt').waitFor({ state: 'detached' });
  if (existsSync(join(root, 'pub/renamed.txt'))) throw new Failure('the deleted file is still on the server');

  // Editing a remote file with no editor chosen asks for one; declined, the pane says so and nothing opens.
  const asked = new Promise((done) => page.once('dialog', (dialog) => {
    done(dialog.message());
    void dialog.dismiss();
  }));
  await remoteRow(page, 'run.sh').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit', exact: true }).click();
  if ((await asked) !== 'No editor is chosen for editing remote files. Choose one now?') throw new Failure(`unexpected question: ${await asked}`);
  await page.locator('.fm-banner').getByText('No editor chosen: pick one with Choose Editor to edit remote files.').waitFor();

  const properties = await checkProperties(page, peer, root, remote);
  await saveScreenshot(page, shot('properties-done'));
  const bigFolder = await checkBigFolder(page, peer, tab.id, remote);
  await saveScreenshot(page, shot('big-folder'));
  return `${kind}: browsed, names as text, uploaded 3, downloaded a folder, renamed, deleted, told of no editor, ${properties}, ${bigFolder}`;
}

async function run(binary, screenshots, kind) {
  mkdirSync(screenshots, { recursive: true });
  const dataHome = temporaryFolder('corvix-fm-data-');
  const localDir = temporaryFolder('corvix-fm-local-');
  const root = temporaryFolder('corvix-fm-remote-');
  for (const [name, size] of UPLOADS) writeFileSync(join(localDir, name), randomBytes(size));
  makeRemoteTree(root);
  let context;
  try {
    const peer = await startPeer(kind, root);
    const remote = (path) => peer.remoteBase + path;
    const tab = { id: 'tab-fm', name: 'remote files', cwd: '', neverClose: false, ...peer.tab,
      [peer.pathFields.local]: localDir, [peer.pathFields.remote]: remote('/pub') };
    const { url } = await startServer(binary, dataHome, { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, ...peer.hostEnv }, []);
    await seedWorkspace(url, [tab]);
    context = await launchBrowser('corvix-fm-browser-', { viewport: { width: 1400, height: 860 }, locale: 'en-US' });
    const page = await openFrontEnd(context, url);
    return await scenario(page, { kind, peer, tab, root, localDir, remote, shot: (name) => join(screenshots, `${kind}-${name}.png`) }).catch(async (error) => {
      console.error(`pane when it failed:\n${await paneReport(page)}`);
      throw error;
    });
  } finally {
    killServers();
    await context?.close();
    await stopPeers();
  }
}

const [binary, screenshots, kind] = process.argv.slice(2);
if (!binary || !screenshots || !PEER_KINDS.includes(kind)) {
  console.error(`usage: node e2e/file-manager.mjs <corvix binary> <screenshot folder> <${PEER_KINDS.join('|')}>`);
  process.exit(2);
}
await runScript(`file manager (${kind})`, WHOLE_RUN_MS, () => run(binary, screenshots, kind));
