// The remote peers of the file manager runs, each started on loopback over a
// folder of this machine: pyftpdlib for FTP and FTPS tabs, OpenSSH's sshd
// (sshPeers.mjs) for SSH tabs. A peer answers the tab fields to store, where the folder lies in
// the server's paths, and what `corvix --serve` needs in its environment.

import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { Failure, temporaryFolder } from './serveHarness.mjs';
import { startSshd } from './sshPeers.mjs';

const PEERS = resolve(import.meta.dirname, '../../../tests/peers');
const START_MS = 20_000;
const STOP_MS = 5_000;
const FTP_USER = 'files';

const children = new Set();  // peers we spawned and reap
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});

/** Spawns `command`; resolves to its first `count` lines of output, within the time limit. */
function startChild(command, args, env, count, what) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  children.add(child);
  child.on('exit', () => children.delete(child));
  let errors = '';
  child.stderr.on('data', (chunk) => (errors = (errors + chunk).slice(-2000)));
  return new Promise((done, fail) => {
    const lines = [];
    const timer = setTimeout(() => fail(new Failure(`${what} did not start within ${START_MS} ms\n${errors}`)), START_MS);
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line.trim());
      if (lines.length !== count) return;
      clearTimeout(timer);
      done(lines);
    });
    child.on('exit', (code) => {
      if (lines.length >= count) return;
      clearTimeout(timer);
      fail(new Failure(`${what} ended before it was ready (code ${code})\n${errors}`));
    });
  });
}

/** Ends every peer: SIGTERM, then SIGKILL after the time limit; waits for the children. */
export async function stopPeers() {
  await Promise.all([...children].map((child) => new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    const timer = setTimeout(() => child.kill('SIGKILL'), STOP_MS);
    child.once('exit', () => {
      clearTimeout(timer);
      done();
    });
    child.kill('SIGTERM');
  })));
}

/** A throw-away self-signed certificate for 127.0.0.1: its PEM file and the file pyftpdlib reads (certificate and key). */
function selfSignedCertificate() {
  const dir = temporaryFolder('corvix-fm-cert-');
  const [key, cert, both] = ['key.pem', 'cert.pem', 'both.pem'].map((name) => join(dir, name));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore', timeout: 20_000 });
  writeFileSync(both, readFileSync(cert, 'utf8') + readFileSync(key, 'utf8'));
  return { cert, both };
}

// The page has no trust prompt for FTPS certificates: the host verifies them
// against the system's anchors, so the test certificate becomes one through
// OpenSSL's SSL_CERT_FILE for the host process alone.
async function startFtp(root, secure) {
  const password = randomBytes(12).toString('hex');
  const certificate = secure ? selfSignedCertificate() : null;
  const args = [join(PEERS, 'pyftpd_peer.py'), root, FTP_USER, ...(certificate ? [certificate.both] : [])];
  const [port] = await startChild('/usr/bin/python3', args, { FTP_PEER_PASSWORD: password }, 1, 'pyftpdlib');
  return {
    tab: { shellType: secure ? 'ftps' : 'ftp', ftpHost: '127.0.0.1', ftpPort: Number(port), ftpUser: FTP_USER, ftpPassword: password, ftpPassive: true },
    pathFields: { local: 'ftpLocalPath', remote: 'ftpRemotePath' },
    remoteBase: '',  // the server shows the folder as its root
    hostEnv: certificate ? { SSL_CERT_FILE: certificate.cert } : {},
    chmod: false,
    ssh: false,
  };
}

async function startSsh(root, protocol) {
  const { port, key, fingerprint } = await startSshd(temporaryFolder('corvix-fm-sshd-'));
  return {
    tab: { shellType: 'ssh', sshHost: '127.0.0.1', sshPort: port, sshUser: userInfo().username, sshAuthMethod: 'key',
      sshPrivateKeyPath: key, sshHostKeyFingerprint: fingerprint, sshFileProtocol: protocol },
    pathFields: { local: 'sftpLocalPath', remote: 'sftpRemotePath' },
    remoteBase: root,  // no chroot: the server's paths are this machine's
    hostEnv: {},
    chmod: true,
    ssh: true,
  };
}

export const PEER_KINDS = ['ftp', 'ftps', 'sftp', 'scp'];

/** Starts the peer of `kind` serving `root`. */
export function startPeer(kind, root) {
  if (kind === 'ftp' || kind === 'ftps') return startFtp(root, kind === 'ftps');
  return startSsh(root, kind);
}
