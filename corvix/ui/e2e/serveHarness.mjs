// Starting `corvix --serve`, opening its page in Debian's headless Chromium and
// cleaning up after: shared by the end-to-end scripts.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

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
export const PAGE_MS = 20_000;

const servers = new Set();
const folders = [];

export class Failure extends Error {}

export function killServers() {
  for (const server of servers) server.kill('SIGKILL');
}

function cleanUp() {
  killServers();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));

export function temporaryFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  folders.push(folder);
  return folder;
}

/**
 * Starts `corvix --serve` (with `env` added; a variable set to undefined is left
 * out) and resolves to the page address it prints.
 */
export function startServer(binary, dataHome, env = {}, args = ['--serve']) {
  return new Promise((resolve, reject) => {
    const server = spawn(binary, args, {
      env: Object.fromEntries(
        Object.entries({ ...process.env, XDG_DATA_HOME: dataHome, ...env }).filter(([, value]) => value !== undefined),
      ),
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

export function launchBrowser(prefix, options = {}) {
  return chromium.launchPersistentContext(temporaryFolder(prefix), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: PAGE_MS,
    ...options,
  });
}

/** Opens the page and waits until the front end has made its API object. */
export async function openFrontEnd(context, url) {
  const page = await context.newPage();
  page.setDefaultTimeout(PAGE_MS);
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(url, { timeout: PAGE_MS });
  await page
    .waitForFunction(() => typeof window.corvix?.setStore === 'function', null, { timeout: PAGE_MS })
    .catch(() => {
      throw new Failure('the page has no window.corvix: is the host serving the built front end?');
    });
  if (page.url().includes('token=')) throw new Failure('the launch token stayed in the address bar');
  return page;
}

/** The number of distinct colours of a PNG, as ImageMagick counts them. */
export function distinctColours(file) {
  return Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }).trim());
}

/** Saves a screenshot of the page to `file`; fails when it shows fewer than `minColours` colours. */
export async function saveScreenshot(page, file, { minColours = 8, ...options } = {}) {
  await page.screenshot({ path: file, ...options });
  const colours = distinctColours(file);
  if (!(colours >= minColours)) throw new Failure(`screenshot ${basename(file, '.png')} looks blank (${colours} colours)`);
}

export const expectTrue = (condition, message) => {
  if (!condition) throw new Failure(message);
};

/** A command of the page's bridge, called straight on the host of `url` (the page's address with its token). */
export function hostCall(url, command, body) {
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

/** A form POST to a stand-in; resolves to its JSON answer. */
export const postForm = (url, body, headers = {}) =>
  fetch(url, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded', ...headers }, body, signal: AbortSignal.timeout(10_000) }).then(
    (response) => response.json(),
  );

/** Starts the account and devices stand-in over HTTP on `folder`; resolves to its port and a stop. */
export function startAccountService(folder, limitMs = PAGE_MS) {
  const script = join(dirname(fileURLToPath(import.meta.url)), 'account_service.py');
  return new Promise((resolve, reject) => {
    const service = spawn('python3', [script, folder], { stdio: ['pipe', 'pipe', 'pipe'] });
    let errors = '';
    service.stderr.on('data', (chunk) => (errors = (errors + chunk).slice(-4000)));
    const timer = setTimeout(() => reject(new Failure(`the account stand-in did not start\n${errors}`)), limitMs);
    createInterface({ input: service.stdout }).on('line', (line) => {
      const ready = /^ready (\d+)$/.exec(line.trim());
      if (!ready) return;
      clearTimeout(timer);
      resolve({ port: Number(ready[1]), stop: () => service.stdin.end() });
    });
    service.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Failure(`the account stand-in ended (code ${code})\n${errors}`));
    });
  });
}

/** Stores the workspace with these tabs while no page is open, so no page saves over it. */
export async function seedWorkspace(url, tabs) {
  const stored = await hostCall(url, 'store_get', {});
  await hostCall(url, 'store_set', { state: { ...stored, tabs, closedTabs: [], activeTabId: tabs[0].id } });
}

/** Runs `body`, printing `name: ok` or the failure; exits with the verdict. */
export async function runScript(name, wholeRunMs, body) {
  const watchdog = setTimeout(() => {
    console.error(`${name}: FAILED: no result within ${wholeRunMs} ms`);
    process.exit(1);
  }, wholeRunMs);
  let exitCode = 0;
  try {
    const summary = await body();
    console.log(`${name}: ok${summary ? ` (${summary})` : ''}`);
  } catch (error) {
    console.error(`${name}: FAILED: ${error instanceof Failure ? error.message : (error?.stack ?? error)}`);
    exitCode = 1;
  }
  clearTimeout(watchdog);
  process.exit(exitCode);
}
