// Starting and stopping the real headless host for the browser tests.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const SERVING_LINE = /^corvix: serving (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64})$/;
const SERVER_START_MS = 20_000;
const SERVER_STOP_MS = 10_000;

export class Failure extends Error {}

const servers = new Set();

export function killServers() {
  for (const server of servers) server.kill('SIGKILL');
}

/** Starts `corvix --serve` and resolves to the page address it prints. */
export function startServer(binary, env = {}) {
  return new Promise((resolve, reject) => {
    const server = spawn(binary, ['--serve'], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    servers.add(server);
    let errorOutput = '';
    server.stderr.on('data', (chunk) => (errorOutput = (errorOutput + chunk).slice(-4000)));
    const timer = setTimeout(() => {
      reject(new Failure(`corvix printed no serving line within ${SERVER_START_MS} ms\n${errorOutput}`));
    }, SERVER_START_MS);
    createInterface({ input: server.stdout }).on('line', (line) => {
      const match = SERVING_LINE.exec(line.trim());
      if (!match) return;
      clearTimeout(timer);
      resolve({ server, url: match[1] });
    });
    server.on('error', (error) => {
      clearTimeout(timer);
      reject(new Failure(`corvix could not be started: ${error.message}`));
    });
    server.on('exit', (code, signal) => {
      servers.delete(server);
      clearTimeout(timer);
      reject(new Failure(`corvix exited before serving (code ${code}, signal ${signal})\n${errorOutput}`));
    });
  });
}

export function stopServer(server) {
  return new Promise((resolve, reject) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve();
    const timer = setTimeout(() => {
      server.kill('SIGKILL');
      reject(new Failure(`corvix did not stop within ${SERVER_STOP_MS} ms of SIGTERM`));
    }, SERVER_STOP_MS);
    server.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    server.kill('SIGTERM');
  });
}

