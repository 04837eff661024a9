#!/usr/bin/env node
// The workspace survives a restart of the headless host: a page saves a workspace
// with one tab through window.corvix, the host is stopped and started again on the
// same data folder, and a new page reads the tab back.
//
//   node e2e/store-roundtrip.mjs <path of the corvix binary>

import { Failure, killServers, launchBrowser, openFrontEnd, runScript, startServer, stopServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 120_000;
const TAB = { id: 'tab-store-roundtrip', name: 'round trip', shellType: 'bash', cwd: '', neverClose: false };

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
  const context = await launchBrowser('corvix-roundtrip-browser-');
  try {
    const first = await startServer(binary, dataHome);
    const writer = await openFrontEnd(context, first.url);
    // The app saves the workspace it loaded once it has read it; a write before
    // that save lands could be overwritten by it.
    await writer.waitForLoadState('networkidle');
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
    return 'the tab came back after a restart of corvix --serve';
  } finally {
    killServers();
    await context.close();
  }
}

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node e2e/store-roundtrip.mjs <path of the corvix binary>');
  process.exit(2);
}
await runScript('store round trip', WHOLE_RUN_MS, () => run(binary));
