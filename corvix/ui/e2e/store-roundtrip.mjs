#!/usr/bin/env node
// The workspace survives a restart of the headless host: a page saves a workspace
// with one tab through window.corvix, the host is stopped and started again on the
// same data folder, and a new page reads the tab back.
//
//   node e2e/store-roundtrip.mjs <path of the corvix binary>

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS, Failure, killServers, startServer, stopServer } from './serve.mjs';

const PAGE_MS = 20_000;
const WHOLE_RUN_MS = 120_000;

const TAB = { id: 'tab-store-roundtrip', name: 'round trip', shellType: 'bash', cwd: '', neverClose: false };

const folders = [];

function cleanUp() {
  killServers();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
}
process.on('exit', cleanUp);
process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));

function temporaryFolder(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  folders.push(folder);
  return folder;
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
    const first = await startServer(binary, { XDG_DATA_HOME: dataHome });
    const writer = await openFrontEnd(context, first.url);
    await saveOneTab(writer);
    await stopServer(first.server);
    await writer.close();

    const second = await startServer(binary, { XDG_DATA_HOME: dataHome });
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
