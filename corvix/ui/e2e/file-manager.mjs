#!/usr/bin/env node
// The file manager pane in headless Chromium against the real `corvix --serve`:
// the local side runs on the real local_* commands over a temporary folder; the
// remote side runs on an in-page stand-in for the sftp_* and ftp_* commands
// (an in-memory server) until those commands answer. Browses, uploads three
// files, downloads a folder, renames, deletes, changes a mode in the
// properties dialog and opens a 10,000-entry folder; screenshots are checked
// not blank.
//
//   node e2e/file-manager.mjs <path of the corvix binary> <screenshot folder>

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join, resolve } from 'node:path';
import { Failure, killServers, launchBrowser, openFrontEnd, runScript, saveScreenshot, seedWorkspace, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 200_000;
const SSHD = resolve(import.meta.dirname, '../../../tests/peers/sshd.sh');
const sshdPids = [];
process.on('exit', () => sshdPids.forEach((pid) => { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }));

/** A loopback sshd with a fresh key that signs the current user in; its port and the key's path. */
function startSshd() {
  const dir = temporaryFolder('corvix-fm-sshd-');
  const key = join(dir, 'id_ed25519');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', key]);
  writeFileSync(join(dir, 'authorized_keys'), readFileSync(`${key}.pub`));
  const [port, pid] = execFileSync('sh', [SSHD, dir], { encoding: 'utf8', timeout: 20_000 }).trim().split('\n').map(Number);
  sshdPids.push(pid);
  return { port, key };
}
const BIG_FOLDER_MS = 2_000;

/** Installs the in-memory server on the page's API object, for both protocols. */
function installRemote() {
  const nodes = new Map([['/', { dir: true }], ['/pub', { dir: true }], ['/pub/site', { dir: true }], ['/pub/site/css', { dir: true }],
    ['/pub/site/index.html', { dir: false, size: 120 }], ['/pub/old.txt', { dir: false, size: 7 }], ['/pub/run.sh', { dir: false, size: 30 }],
    ['/big', { dir: true }]]);
  for (let i = 0; i < 10_000; i++) nodes.set(`/big/entry-${String(i).padStart(5, '0')}.dat`, { dir: false, size: i });
  const parentOf = (path) => path.slice(0, path.lastIndexOf('/')) || '/';
  const childrenOf = (folder) => [...nodes.keys()].filter((path) => path !== '/' && parentOf(path) === folder);
  const fail = (text) => Promise.reject(text);
  const api = window.corvix;
  window.remoteServer = { nodes, setStats: [] };
  const list = async (_tab, path) => {
    if (!nodes.get(path)?.dir) return fail('No such file');
    return childrenOf(path).map((child) => {
      const node = nodes.get(child);
      return { name: child.slice(child.lastIndexOf('/') + 1), is_dir: node.dir, size: node.size ?? 0, modified: '1700000000', permissions: node.dir ? 'drwxr-xr-x' : '-rw-r--r--', owner: 'tester' };
    });
  };
  const upload = async (_tab, localPath, remotePath) => {
    const stat = await api.localStat(localPath);
    nodes.set(remotePath, { dir: false, size: stat.size });
    return null;
  };
  const downloadTree = async (_tab, remoteDir, localDir) => {
    await api.localMkdir(localDir);
    for (const path of [...nodes.keys()].filter((path) => path.startsWith(`${remoteDir}/`) && nodes.get(path).dir))
      await api.localMkdir(localDir + path.slice(remoteDir.length));
    return { files: 0, dirs: 1, skipped: 0 };
  };
  const rename = async (_tab, oldPath, newPath) => {
    if (!nodes.has(oldPath)) return fail('No such file');
    nodes.set(newPath, nodes.get(oldPath));
    nodes.delete(oldPath);
    return null;
  };
  const remove = async (_tab, path) => (nodes.delete(path) ? null : fail('No such file'));
  api.sftpFullStat = async (_tab, path) => {
    const node = nodes.get(path);
    return { isDir: node.dir, size: node.size ?? 0, modified: '1700000000', perms: node.perms ?? 0o100644, uid: 1000, user: 'tester', gid: 1000, group: 'tester' };
  };
  api.sftpSetStat = async (_tab, path, perms, uid, gid) => {
    window.remoteServer.setStats.push({ path, perms, uid, gid });
    nodes.get(path).perms = perms;
    return null;
  };
  for (const prefix of ['sftp', 'ftp']) {
    Object.assign(api, {
      [`${prefix}List`]: list,
      [`${prefix}Upload`]: upload,
      [`${prefix}DownloadTree`]: downloadTree,
      [`${prefix}Rename`]: rename,
      [`${prefix}Remove`]: remove,
    });
  }
}

const remoteRow = (page, name) => page.locator(`.fm-remote .fm-row[data-name="${name}"]`);
const localRow = (page, path) => page.locator(`.fm-local .fm-row[data-path="${path}"]`);

async function goRemote(page, path) {
  await page.getByLabel('Remote path').fill(path);
  await page.getByLabel('Remote path').press('Enter');
  await page.locator(`.fm-remote .fm-rows[aria-label="${path}"]`).waitFor();
}

async function transfersSettled(page) {
  await page.waitForFunction(() => document.querySelector('.tc-summary')?.textContent === '0 active task(s)');
}

async function openPane(context, url) {
  const page = await openFrontEnd(context, url);
  await page.evaluate(installRemote);
  await page.locator('.tab-bar').getByText('ftp files').click();
  await page.locator('.file-manager').waitFor();
  return page;
}

async function run(binary, screenshots) {
  mkdirSync(screenshots, { recursive: true });
  const dataHome = temporaryFolder('corvix-fm-data-');
  const localDir = temporaryFolder('corvix-fm-local-');
  for (const [name, text] of [['one.txt', '1'], ['two.txt', '22'], ['three.txt', '333']]) writeFileSync(join(localDir, name), text);
  const ftpTab = { id: 'tab-fm-ftp', name: 'ftp files', shellType: 'ftp', cwd: '', neverClose: false, ftpHost: '127.0.0.1', ftpPort: 21, ftpLocalPath: localDir, ftpRemotePath: '/pub' };
  const sshd = startSshd();
  const sshTab = { id: 'tab-fm-ssh', name: 'ssh files', shellType: 'ssh', cwd: '', neverClose: false, sshHost: '127.0.0.1', sshPort: sshd.port, sshUser: userInfo().username, sshAuthMethod: 'key', sshPrivateKeyPath: sshd.key, sshFileProtocol: 'sftp', sftpLocalPath: localDir, sftpRemotePath: '/pub' };
  await seedWorkspace(binary, dataHome, [ftpTab, sshTab]);
  const { url } = await startServer(binary, dataHome, { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, []);
  const context = await launchBrowser('corvix-fm-browser-', { viewport: { width: 1400, height: 860 }, locale: 'en-US' });
  try {
    const page = await openPane(context, url);
    await page.locator('.fm-commands').getByRole('button', { name: 'Refresh', exact: true }).click();

    // Browse: the local folder from the tab, the remote folder with its entries.
    await localRow(page, join(localDir, 'one.txt')).waitFor();
    await remoteRow(page, 'old.txt').waitFor();
    await remoteRow(page, 'site').dblclick();
    await remoteRow(page, 'index.html').waitFor();
    await page.locator('.fm-remote .fm-parent').dblclick();
    await remoteRow(page, 'site').waitFor();
    await saveScreenshot(page, join(screenshots, 'file-manager.png'));

    // Upload three files: tick them, press Upload; the queue runs them and the remote side lists them.
    for (const name of ['one.txt', 'two.txt', 'three.txt']) await localRow(page, join(localDir, name)).locator('input').check();
    await page.getByRole('button', { name: '↑ Upload (3)' }).click();
    await transfersSettled(page);
    for (const [name, size] of [['one.txt', '1 B'], ['two.txt', '2 B'], ['three.txt', '3 B']]) {
      const row = remoteRow(page, name);
      await row.waitFor();
      if ((await row.locator('.fm-col-size').textContent()) !== size) throw new Failure(`${name} arrived with the wrong size`);
    }
    await saveScreenshot(page, join(screenshots, 'transfer-centre.png'));

    // Download a folder: the remote "site" row dropped onto the local side.
    await remoteRow(page, 'site').click();
    await page.locator('.fm-remote .fm-side-title').getByRole('button', { name: 'Download', exact: true }).click();
    await transfersSettled(page);
    await localRow(page, join(localDir, 'site')).waitFor();
    if (!existsSync(join(localDir, 'site', 'css'))) throw new Failure('the downloaded folder lacks its subfolder');

    // Rename and delete, with the page's own prompt and confirmation.
    page.once('dialog', (dialog) => void dialog.accept('renamed.txt'));
    await remoteRow(page, 'old.txt').click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Rename/ }).click();
    await remoteRow(page, 'renamed.txt').waitFor();
    let confirmation = '';
    page.once('dialog', (dialog) => {
      confirmation = dialog.message();
      void dialog.accept();
    });
    await remoteRow(page, 'renamed.txt').click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Delete/ }).click();
    await remoteRow(page, 'renamed.txt').waitFor({ state: 'detached' });
    if (confirmation !== 'Are you sure you want to delete file "renamed.txt"?') throw new Failure(`unexpected confirmation: ${confirmation}`);

    // A 10,000-entry folder opens within the limit and scrolls to its end.
    const started = Date.now();
    await goRemote(page, '/big');
    await remoteRow(page, 'entry-00000.dat').waitFor();
    const opened = Date.now() - started;
    if (opened > BIG_FOLDER_MS) throw new Failure(`the 10,000-entry folder took ${opened} ms`);
    await page.locator('.fm-remote .fm-rows').evaluate((rows) => (rows.scrollTop = rows.scrollHeight));
    await remoteRow(page, 'entry-09999.dat').waitFor();
    const rendered = await page.locator('.fm-remote .fm-row').count();
    if (rendered > 200) throw new Failure(`${rendered} rows rendered for one view`);
    await saveScreenshot(page, join(screenshots, 'big-folder.png'));

    // The properties dialog of an FTP tab is read-only.
    await goRemote(page, '/pub');
    await remoteRow(page, 'run.sh').click();
    await page.keyboard.press('F9');
    const dialog = page.getByRole('dialog', { name: 'Properties: run.sh' });
    await dialog.getByText('FTP/FTPS does not support changing permissions or owner online.', { exact: false }).waitFor();
    if ((await dialog.getByRole('button', { name: 'OK' }).count()) !== 0) throw new Failure('the FTP properties dialog offers to save');
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    // An SSH tab's pane waits for its terminal, connected to the loopback sshd.
    await page.locator('.tab-bar').getByText('ssh files').click();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await page.getByText('SSH is not connected. Connect first to transfer files.').waitFor();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    page.on('dialog', (trust) => void trust.accept());  // the host key of a fresh server
    await page.locator('.tab-slot:not([hidden])').getByRole('button', { name: /^Connect/ }).click();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await remoteRow(page, 'run.sh').waitFor({ timeout: 30_000 }).catch(async (error) => {
      console.error(await page.evaluate(() => document.querySelector('.terminal-area')?.innerText.slice(0, 1500)));
      throw error;
    });

    // chmod from the properties dialog.
    await remoteRow(page, 'run.sh').click();
    await page.keyboard.press('F9');
    const sshDialog = page.getByRole('dialog', { name: 'Properties: run.sh' });
    await sshDialog.getByTestId('mode').filter({ hasText: '0644' }).waitFor();
    for (const bit of ['owner-64', 'group-8', 'others-1']) await sshDialog.getByLabel(bit).check();
    await sshDialog.getByRole('button', { name: 'OK' }).click();
    await sshDialog.waitFor({ state: 'detached' });
    const setStats = await page.evaluate(() => window.remoteServer.setStats);
    if (setStats.length !== 1 || setStats[0].path !== '/pub/run.sh' || setStats[0].perms !== 0o755 || setStats[0].uid !== 1000)
      throw new Failure(`unexpected set-stat: ${JSON.stringify(setStats)}`);
    await saveScreenshot(page, join(screenshots, 'ssh-files.png'));
    return `browsed, uploaded 3, downloaded a folder, renamed, deleted, chmod 0755 on an SSH tab connected to the loopback sshd, 10,000 entries in ${opened} ms (remote side stubbed in the page)`;
  } finally {
    killServers();
    await context.close();
  }
}

const [binary, screenshots] = process.argv.slice(2);
if (!binary || !screenshots) {
  console.error('usage: node e2e/file-manager.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('file manager', WHOLE_RUN_MS, () => run(binary, screenshots));
