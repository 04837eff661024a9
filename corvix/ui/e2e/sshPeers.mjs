// The loopback SSH servers of the browser tests (tests/peers/): OpenSSH's sshd
// with a fresh user key, and the scripted asyncssh server. Each is stopped by
// its process id when the script exits.

import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { Failure } from './serveHarness.mjs';

const PEERS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'peers');
const peers = new Set();
process.on('exit', () => peers.forEach((pid) => { try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ } }));

const fingerprintOf = (publicKey) => /SHA256:\S+/.exec(execFileSync('ssh-keygen', ['-l', '-E', 'sha256', '-f', publicKey], { encoding: 'utf8' }))[0];

/** The first `count` lines a peer prints, within a time limit; the child keeps running. */
function firstLines(child, count, what) {
  return new Promise((resolve, reject) => {
    const lines = [];
    const timer = setTimeout(() => reject(new Failure(`${what} printed no port`)), 15_000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line.trim());
      if (lines.length === count) {
        clearTimeout(timer);
        resolve(lines);
      }
    });
    child.on('exit', () => reject(new Failure(`${what} ended early`)));
  });
}

/**
 * sshd on loopback that takes a fresh key of the current user's: its port, the key and its host key's fingerprint.
 * With `kbdint` it also asks keyboard-interactive questions (PAM's password prompt).
 */
export async function startSshd(folder, { kbdint = false } = {}) {
  const key = join(folder, 'id_ed25519');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', key]);
  const dir = join(folder, 'sshd');
  mkdirSync(dir);
  copyFileSync(`${key}.pub`, join(dir, 'authorized_keys'));
  const env = { ...process.env, SSHD_KBDINT: kbdint ? '1' : '0' };
  const script = spawn(join(PEERS, 'sshd.sh'), [dir], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const [port, pid] = await firstLines(script, 2, 'sshd.sh');
  peers.add(Number(pid));
  return { port: Number(port), key, fingerprint: fingerprintOf(join(dir, 'host_ed25519.pub')) };
}

/** The scripted password and keyboard-interactive server: its port and host key fingerprint. */
export async function startAsyncssh(folder) {
  const hostKey = join(folder, 'asyncssh_host');
  execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', hostKey]);
  const child = spawn('/usr/bin/python3', ['-W', 'ignore', join(PEERS, 'asyncssh_server.py'), hostKey], { stdio: ['ignore', 'pipe', 'inherit'] });
  peers.add(child.pid);
  const [port] = await firstLines(child, 1, 'asyncssh_server.py');
  return { port: Number(port), fingerprint: fingerprintOf(`${hostKey}.pub`) };
}
