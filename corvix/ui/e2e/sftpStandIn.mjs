// A stand-in for the native sftp_* commands while they answer "not
// available": the page's sftp_* methods are replaced by calls into this
// script, which works on the SSH peer's folder directly (the peer runs
// without chroot, so remote paths are this machine's). Used by the
// `sftp-stand-in` kind only; it goes once the native commands answer.

import { chmodSync, copyFileSync, cpSync, lstatSync, mkdirSync, readdirSync, renameSync, rmdirSync, statSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';

const seconds = (stat) => String(Math.floor(stat.mtimeMs / 1000));

function modeText(stat) {
  const kind = stat.isDirectory() ? 'd' : stat.isSymbolicLink() ? 'l' : '-';
  return kind + [...'rwxrwxrwx'].map((letter, bit) => (stat.mode & (0o400 >> bit) ? letter : '-')).join('');
}

function treeCounts(dir) {
  const counts = { files: 0, dirs: 1, skipped: 0 };
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (!entry.isDirectory()) {
      counts.files += 1;
      continue;
    }
    const below = treeCounts(join(dir, entry.name));
    counts.files += below.files;
    counts.dirs += below.dirs;
  }
  return counts;
}

const byKindThenName = (a, b) => Number(b.is_dir) - Number(a.is_dir) || (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1);

const COMMANDS = {
  sftpList: (_tab, path) =>
    readdirSync(path).map((name) => {
      const stat = lstatSync(join(path, name));
      return { name, is_dir: stat.isDirectory(), size: stat.size, modified: seconds(stat), permissions: modeText(stat), owner: String(stat.uid) };
    }).sort(byKindThenName),
  sftpStat: (_tab, path) => ({ size: statSync(path).size, modified: seconds(statSync(path)) }),
  sftpFullStat: (_tab, path) => {
    const stat = statSync(path);
    return { isDir: stat.isDirectory(), size: stat.size, modified: seconds(stat), perms: stat.mode, uid: stat.uid, user: null, gid: stat.gid, group: null };
  },
  sftpSetStat: (_tab, path, perms) => chmodSync(path, perms & 0o7777),
  sftpUpload: (_tab, localPath, remotePath) => copyFileSync(localPath, remotePath),
  sftpDownload: (_tab, remotePath, localPath) => copyFileSync(remotePath, localPath),
  sftpUploadTree: (_tab, localDir, remoteDir) => (cpSync(localDir, remoteDir, { recursive: true }), treeCounts(remoteDir)),
  sftpDownloadTree: (_tab, remoteDir, localDir) => (cpSync(remoteDir, localDir, { recursive: true }), treeCounts(localDir)),
  sftpMkdir: (_tab, path) => mkdirSync(path),
  sftpRemove: (_tab, path, isDir) => (isDir ? rmdirSync(path) : unlinkSync(path)),
  sftpRename: (_tab, oldPath, newPath) => renameSync(oldPath, newPath),
};

/** Replaces the page's sftp_* methods; a failure reaches the page as its text, as the host's do. */
export async function installSftpStandIn(page) {
  await page.exposeFunction('sftpStandIn', (name, args) => {
    try {
      return { value: COMMANDS[name](...args) ?? null };
    } catch (error) {
      return { error: error.message };
    }
  });
  await page.evaluate((names) => {
    for (const name of names)
      window.corvix[name] = async (...args) => {
        const answer = await window.sftpStandIn(name, args);
        if ('error' in answer) throw answer.error;
        return answer.value;
      };
  }, Object.keys(COMMANDS));
}
