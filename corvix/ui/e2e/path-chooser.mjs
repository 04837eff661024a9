#!/usr/bin/env node
// The in-page chooser stands in for the desktop's file choosers: corvix started
// without a display serves instead, and in headless Chromium the configuration
// is exported to a folder chosen in the chooser and imported again from the file
// chosen there.
//
//   node e2e/path-chooser.mjs <path of the corvix binary>

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Failure, killServers, launchBrowser, openFrontEnd, runScript, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 150_000;
const TAB = { id: 'tab-chooser', name: 'chosen tab', shellType: 'bash', cwd: '', neverClose: false };

async function openDataPage(page) {
  await page.locator('[data-action="settings"]').click();
  await page.locator('.settings-pages [data-page="data"]').click();
  await page.locator('.settings-content[data-page="data"]').waitFor();
}

/** Walks the chooser into `folder` by typing it into the location field, once the start-up folder shows. */
async function goTo(chooser, folder) {
  await chooser.locator('.path-chooser-entries:not([aria-label=""])').waitFor();
  await chooser.getByLabel('Location').fill(folder);
  await chooser.getByLabel('Location').press('Enter');
  await chooser.locator(`.path-chooser-entries[aria-label="${folder}"]`).waitFor();
}

async function run(binary) {
  const dataHome = temporaryFolder('corvix-chooser-data-');
  const exports = join(temporaryFolder('corvix-chooser-files-'), '导出');
  mkdirSync(join(exports, 'inner'), { recursive: true });
  const { url } = await startServer(binary, dataHome, { DISPLAY: undefined, WAYLAND_DISPLAY: undefined }, []);
  const context = await launchBrowser('corvix-chooser-browser-', { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  try {
    const page = await openFrontEnd(context, url);
    page.on('dialog', (dialog) => void dialog.accept());  // the import's confirmation
    if ((await page.locator('.window-buttons').count()) !== 0) throw new Failure('a browser tab shows window buttons');

    // Export: the save chooser offers the default name; the user picks the folder.
    await openDataPage(page);
    await page.getByRole('button', { name: 'Export configuration' }).click();
    let chooser = page.getByRole('dialog', { name: 'Save as' });
    await chooser.waitFor();
    if ((await chooser.getByLabel('File name').inputValue()) !== 'zembrikshell-config.json')
      throw new Failure('the save chooser does not offer the default file name');
    await goTo(chooser, exports);
    await chooser.getByRole('option', { name: /inner/ }).waitFor();
    await chooser.getByRole('button', { name: 'Save', exact: true }).click();
    await chooser.waitFor({ state: 'detached' });
    const exported = join(exports, 'zembrikshell-config.json');
    await page.waitForFunction(() => document.body.innerText.includes('Configuration exported'));
    if (!existsSync(exported)) throw new Failure(`nothing was exported to ${exported}`);
    const document = JSON.parse(readFileSync(exported, 'utf8'));
    if (typeof document.state !== 'object') throw new Failure('the export holds no workspace');
    // The file gains a tab, so that the import shows it read the chosen file.
    document.state.tabs = [TAB];
    writeFileSync(exported, JSON.stringify(document));

    // A cancelled chooser changes nothing.
    await page.getByRole('button', { name: 'Import configuration' }).click();
    chooser = page.getByRole('dialog', { name: 'Open a file' });
    await chooser.getByRole('button', { name: 'Cancel' }).click();
    await chooser.waitFor({ state: 'detached' });

    // Import: the chosen file's tab arrives in the workspace.
    await page.getByRole('button', { name: 'Import configuration' }).click();
    chooser = page.getByRole('dialog', { name: 'Open a file' });
    await goTo(chooser, exports);
    await chooser.getByRole('option', { name: /zembrikshell-config\.json/ }).dblclick();
    await chooser.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.body.innerText.includes('Configuration imported'));
    const tabs = await page.evaluate(async () => (await window.corvix.getStore()).tabs);
    if (!tabs.some((tab) => tab.id === TAB.id)) throw new Failure(`the import did not bring the file's tab: ${JSON.stringify(tabs)}`);
    return 'exported to a chosen folder and imported from a chosen file, served without a display';
  } finally {
    killServers();
    await context.close();
  }
}

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node e2e/path-chooser.mjs <path of the corvix binary>');
  process.exit(2);
}
await runScript('path chooser', WHOLE_RUN_MS, () => run(binary));
