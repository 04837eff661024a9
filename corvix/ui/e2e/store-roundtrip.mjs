#!/usr/bin/env node
// The workspace survives a restart of the headless host: a page saves a workspace
// with one tab through window.corvix, the host is stopped and started again on the
// same data folder, and a new page reads the tab back.
//
//   node e2e/store-roundtrip.mjs <path of the corvix binary>

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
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
const PAGE_MS = 20_000;
const WHOLE_RUN_MS = 120_000;

const TAB = { id: 'tab-store-roundtrip', name: 'round trip', shellType: 'bash', cwd: '', neverClose: false };

const servers = new Set();
const folders = [];

function killServers() {
  for (const server of servers) server.kill('SIGKILL');
}

function cleanUp() {
  killServers();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));

class Failure extends Error {}

function temporaryFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  folders.push(folder);
  return folder;
}

/** Starts `corvix --serve` and resolves to the page address it prints. */
function startServer(binary, dataHome) {
  return new Promise((resolve, reject) => {
    const server = spawn(binary, ['--serve'], {
      env: { ...process.env, XDG_DATA_HOME: dataHome },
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

function stopServer(server) {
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

/** Opens the page and waits until the front end has made its API object. */
async function openFrontEnd(context, url) {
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

async function saveOneTab(page) {
  return page.evaluate(async (tab) => {
    const stored = await window.corvix.getStore();
    await window.corvix.setStore({ ...stored, tabs: [tab], closedTabs: [], activeTabId: tab.id });
  }, TAB);
}

async function readTabs(page) {
  return page.evaluate(async () => (await window.corvix.getStore()).tabs);
}

async function run(binary) {
  const dataHome = temporaryFolder('corvix-roundtrip-data-');
  const context = await chromium.launchPersistentContext(temporaryFolder('corvix-roundtrip-browser-'), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    timeout: PAGE_MS,
  });
  try {
    const first = await startServer(binary, dataHome);
    const writer = await openFrontEnd(context, first.url);
    await saveOneTab(writer);
    await stopServer(first.server);
    await writer.close();

    const second = await startServer(binary, dataHome);
    const reader = await openFrontEnd(context, second.url);
    const tabs = await readTabs(reader);
    await stopServer(second.server);

    const found = Array.isArray(tabs) ? tabs.find((tab) => tab.id === TAB.id) : undefined;
    if (!found || found.name !== TAB.name || found.shellType !== TAB.shellType) {
      throw new Failure(`the saved tab did not come back after the restart; store_get gave ${JSON.stringify(tabs)}`);
    }
  } finally {
    killServers();
    await context.close();
  }
}

async function main() {
  const binary = process.argv[2];
  if (!binary) {
    console.error('usage: node e2e/store-roundtrip.mjs <path of the corvix binary>');
    process.exit(2);
  }
  const watchdog = setTimeout(() => {
    console.error(`store round trip: FAILED: no result within ${WHOLE_RUN_MS} ms`);
    process.exit(1);
  }, WHOLE_RUN_MS);
  let exitCode = 0;
  try {
    await run(binary);
    console.log('store round trip: ok (the tab came back after a restart of corvix --serve)');
  } catch (error) {
    console.error(`store round trip: FAILED: ${error instanceof Failure ? error.message : error?.stack ?? error}`);
    exitCode = 1;
  }
  clearTimeout(watchdog);
  process.exit(exitCode);
}

await main();
