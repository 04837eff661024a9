#!/usr/bin/env node
// The front end's shell against the real headless host: tabs are created, grouped,
// renamed, dragged and closed, the palette runs, the language goes to zh-CN and
// back (and the page's lang with it), every settings page opens, Escape closes the
// dialogs, and the help, update and announcement views show.
// Each view is saved as a screenshot and must not be blank.
//
//   node e2e/shell-views.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Failure, killServers, launchBrowser, openFrontEnd, runScript, saveScreenshot, startServer, temporaryFolder } from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const MIN_COLOURS = 12;
const SETTINGS_PAGES = ['general', 'appearance', 'snippets', 'keybindings', 'editor', 'data', 'sessionLog', 'recording', 'vdd', 'support', 'diagnostics'];

const [binary, shotFolder] = process.argv.slice(2);
if (!binary || !shotFolder) {
  console.error('usage: node e2e/shell-views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
mkdirSync(shotFolder, { recursive: true });
const shots = [];

async function shoot(page, name) {
  await page.waitForTimeout(150);
  await saveScreenshot(page, join(shotFolder, `${name}.png`), { minColours: MIN_COLOURS });
  shots.push(name);
}

function expect(condition, message) {
  if (!condition) throw new Failure(message);
}

const text = (page, selector) => page.locator(selector).first().innerText();

/** The saved workspace once `check` accepts it; the page saves 400 ms after a change. */
async function savedWorkspace(page, check, what) {
  for (let attempt = 0; attempt < 30; attempt += 1) {
    const stored = await page.evaluate(() => window.corvix.getStore());
    if (check(stored)) return stored;
    await page.waitForTimeout(100);
  }
  throw new Failure(`the saved workspace never showed ${what}`);
}

async function tabsAndGroups(page) {
  await page.locator('.tab-bar').waitFor();
  await shoot(page, 'welcome');

  // Create: the welcome button makes a local tab; quick add makes a second one.
  await page.locator('.welcome-actions button.primary').click();
  await page.locator('.tab-item').first().waitFor();
  await page.locator('.tab-header').waitFor();
  await shoot(page, 'terminal-tab');
  await page.locator('[data-action="quick-add"]').click();
  await page.locator('.tab-bar-header .kind-list [data-kind="zsh"]').click();
  await page.locator('.ts-dialog').waitFor();
  await shoot(page, 'tab-settings');
  await page.locator('.ts-dialog .ts-close').click();
  expect((await page.locator('.tab-item').count()) === 2, 'two tabs after creating two');

  // Group: create one, rename it from its menu.
  await page.locator('[data-action="new-group"]').click();
  await page.locator('.new-group-input').fill('Servers');
  await page.locator('.new-group-input').press('Enter');
  const group = page.locator('section.tab-group', { has: page.locator('.group-name', { hasText: 'Servers' }) });
  await group.waitFor();
  await group.locator('.group-header').click({ button: 'right' });
  await page.locator('.context-menu button', { hasText: 'Rename group' }).click();
  await page.locator('.group-rename').fill('Production');
  await page.locator('.group-rename').press('Enter');
  const renamed = page.locator('section.tab-group', { has: page.locator('.group-name', { hasText: 'Production' }) });
  await renamed.waitFor();

  // Drag the first tab into the group; move the second there from its menu.
  const [first, second] = await page.locator('.tab-item').evaluateAll((items) => items.map((item) => item.dataset.tabId));
  await page.locator(`.tab-item[data-tab-id="${first}"]`).dragTo(renamed.locator('.group-header'));
  await renamed.locator(`.tab-item[data-tab-id="${first}"]`).waitFor();
  await page.locator(`.tab-item[data-tab-id="${second}"]`).click({ button: 'right' });
  await page.locator('[data-action="move-to"]').click();
  await page.locator('.context-menu .submenu button', { hasText: 'Production' }).click();
  await renamed.locator(`.tab-item[data-tab-id="${second}"]`).waitFor();
  await shoot(page, 'groups');

  // The workspace on disk holds the group and both tabs in it.
  await savedWorkspace(
    page,
    (stored) => {
      const groupId = stored.groups.find((g) => g.name === 'Production')?.id;
      return groupId !== undefined && stored.tabs.length === 2 && stored.tabs.every((tab) => tab.groupId === groupId);
    },
    'both tabs in the renamed group',
  );
  return { first, second, renamed };
}

async function palette(page) {
  await page.keyboard.press('Control+Shift+P');
  await page.locator('.palette-input').waitFor();
  await page.locator('.palette-input').fill('设备');
  expect((await page.locator('.palette-entry').count()) === 1, 'the query 设备 finds the devices entry alone');
  await page.locator('.palette-input').fill('');
  await shoot(page, 'palette');
  await page.locator('.palette-input').fill('settings');
  await page.locator('.palette-input').press('Enter');
  await page.locator('.app-settings').waitFor();
}

async function settingsPages(page) {
  for (const id of SETTINGS_PAGES) {
    await page.locator(`.settings-pages [data-page="${id}"]`).click();
    await page.locator(`.settings-content[data-page="${id}"]`).waitFor();
    await shoot(page, `settings-${id}`);
  }
  // Typing 30 into the font size stores 24.
  await page.locator('.settings-pages [data-page="appearance"]').click();
  await page.locator('input[name="fontSize"]').fill('30');
  const size = await page.evaluate(() => localStorage.getItem('zembrik.terminal.fontSize'));
  expect(size === '24', `font size 30 was stored as ${size}`);
}

const pageLanguage = (page) => page.evaluate(() => document.documentElement.lang);

async function language(page) {
  expect((await pageLanguage(page)) === 'en-US', `the English page declares the language ${await pageLanguage(page)}`);
  await page.locator('.settings-pages [data-page="general"]').click();
  await page.locator('select[name="language"]').selectOption('zh-CN');
  await page.locator('.settings-content h2', { hasText: '通用' }).waitFor().catch(async () => {
    throw new Failure(`the settings did not switch to Chinese: ${await text(page, '.settings-content h2')}`);
  });
  expect((await pageLanguage(page)) === 'zh-CN', `the Chinese page declares the language ${await pageLanguage(page)}`);
  await shoot(page, 'settings-general-zh-CN');
  await page.locator('.app-settings .panel-close').first().click();
  await shoot(page, 'layout-zh-CN');
  await page.keyboard.press('Control+Shift+P');
  await page.locator('.palette-input').fill('language');
  await page.locator('.palette-input').press('Enter');
  await page.locator('.tab-bar-title', { hasText: 'Sessions' }).waitFor();
  await savedWorkspace(page, (stored) => stored.language === 'en-US', 'the language en-US');
  expect((await pageLanguage(page)) === 'en-US', `back in English the page declares ${await pageLanguage(page)}`);
}

/** Escape closes the palette, Settings and Tab Settings, whichever element has the focus. */
async function escapeCloses(page, tabId) {
  const dialogs = [
    ['the palette', '.palette-overlay', () => page.keyboard.press('Control+Shift+P')],
    ['Settings', '.app-settings', () => page.locator('[data-action="settings"]').click()],
    ['Tab Settings', '.ts-dialog', async () => {
      await page.locator(`.tab-item[data-tab-id="${tabId}"]`).click({ button: 'right' });
      await page.locator('.context-menu button', { hasText: 'Tab Settings' }).click();
    }],
  ];
  for (const [name, selector, open] of dialogs) {
    await open();
    await page.locator(selector).waitFor();
    // Away from any field, as after a click on the dialog's text.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    await page.locator(selector).waitFor({ state: 'detached', timeout: 5_000 }).catch(() => {
      throw new Failure(`Escape left ${name} open`);
    });
  }
}

async function helpView(page) {
  await page.locator('[data-action="help"]').click();
  await page.locator('.help-panel').waitFor();
  await shoot(page, 'help');
  await page.locator('.help-panel .panel-close').click();
}

async function closeTabs(page, { first, second }) {
  // × on a tab without a session moves it to Recently Closed, which reopens it;
  // deleting asks first, then removes the tab for good.
  await page.locator(`.tab-item[data-tab-id="${first}"] .tab-close`).click();
  await page.locator(`.tab-item[data-tab-id="${first}"]`).waitFor({ state: 'detached' });
  await page.locator('[data-action="recently-closed"]').click();
  await page.locator('.recently-closed .menu button').first().click();
  await page.locator(`.tab-item[data-tab-id="${first}"]`).waitFor();
  for (const id of [first, second]) {
    await page.locator(`.tab-item[data-tab-id="${id}"]`).click({ button: 'right' });
    await page.locator('[data-action="delete-tab"]').click();
    await page.locator('.confirm-dialog').waitFor();
    if (id === first) await shoot(page, 'confirm-delete');
    await page.locator('.confirm-dialog button.danger').click();
    await page.locator(`.tab-item[data-tab-id="${id}"]`).waitFor({ state: 'detached' });
  }
  await page.locator('.welcome').waitFor();
  await savedWorkspace(page, (stored) => stored.tabs.length === 0, 'no tabs after deleting both');
}

async function sidebar(page) {
  // Collapsed, the sidebar peeks in from the left edge and goes again after leaving it.
  await page.locator('[data-action="collapse-sidebar"]').click();
  await page.locator('.sidebar.collapsed').waitFor({ state: 'attached' });
  await page.mouse.move(640, 400);
  await page.mouse.move(2, 400);
  await page.locator('.sidebar.peek').waitFor();
  await shoot(page, 'sidebar-peek');
  await page.mouse.move(900, 400);
  await page.locator('.sidebar.collapsed').waitFor({ state: 'attached' });
  await page.keyboard.press('Control+b');
  await page.locator('.sidebar:not(.collapsed):not(.peek)').waitFor();

  // F5 does not reload the page; it shows why instead.
  await page.evaluate(() => (window.__notReloaded = true));
  await page.keyboard.press('F5');
  await page.locator('.toast.error', { hasText: 'Reloading is disabled' }).waitFor();
  await shoot(page, 'reload-blocked');
  expect(await page.evaluate(() => window.__notReloaded === true), 'F5 reloaded the page');
  await page.locator('.toast .toast-close').click();
}

async function recentlyClosed(context, url, earlier) {
  // A closed tab kept in the workspace is offered in the footer and reopens. The
  // earlier page goes without its unload save, which would write its own state back.
  await earlier.evaluate(async () => {
    const stored = await window.corvix.getStore();
    const closed = { id: 'tab-closed-e2e', name: 'closed earlier', shellType: 'bash', cwd: '' };
    await window.corvix.setStore({ ...stored, closedTabs: [closed] });
  });
  await earlier.close({ runBeforeUnload: false });
  const page = await openFrontEnd(context, url);
  await page.locator('[data-action="recently-closed"]').click();
  await shoot(page, 'recently-closed');
  await page.locator('.recently-closed .menu button', { hasText: 'closed earlier' }).click();
  await page.locator('.tab-item[data-tab-id="tab-closed-e2e"]').waitFor();
  await page.locator('.recently-closed').waitFor({ state: 'detached' });
}

async function run() {
  const dataHome = temporaryFolder('corvix-shell-data-');
  const context = await launchBrowser('corvix-shell-browser-', { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  try {
    const { url } = await startServer(binary, dataHome);
    const page = await openFrontEnd(context, url);
    await page.locator('.app-layout[data-loaded="true"]').waitFor();
    const tabs = await tabsAndGroups(page);
    await palette(page);
    await settingsPages(page);
    await language(page);
    await helpView(page);
    await escapeCloses(page, tabs.first);
    await sidebar(page);
    await closeTabs(page, tabs);
    await recentlyClosed(context, url, page);

    // Stand-ins for the service: a newer version, an announcement and an install that fails.
    const notices = await context.newPage();
    const answer = (body, status = 200) => (route) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
    await notices.route('**/__ipc/update_check', answer({
      hasUpdate: true, localVersion: '0.1.0', latestVersion: '0.2.0', releaseDate: '2026-12-01',
      changelogZh: '修复', changelogEn: 'Faster start\nFewer surprises', downloadUrl: 'https://example.invalid/d',
      installerUrl: 'https://example.invalid/setup', installerSha256: 'ab'.repeat(32),
    }));
    await notices.route('**/__ipc/announcement_get', answer({ enabled: true, title: 'Maintenance', content: 'Line one\nLine two <b>not bold</b>', updatedAt: '2026-12-10' }));
    await notices.route('**/__ipc/update_install', answer(`download failed: ${'y'.repeat(400)}`, 500));
    await notices.goto(url);
    await notices.locator('.announcement').waitFor({ timeout: 10_000 });
    expect((await notices.locator('.announcement b').count()) === 0, 'the announcement rendered service text as HTML');
    await shoot(notices, 'announcement');
    await notices.locator('.announcement button.primary').click();
    await notices.locator('.update-bar').waitFor();
    await notices.locator('.update-bar button.primary').click();
    const status = await notices.locator('.inline-status').innerText();
    expect(status.includes('（') && status.length < 360, `the failed install status reads ${status.slice(0, 80)}…`);
    await shoot(notices, 'update-bar');
    return `${shots.length} screenshots in ${shotFolder}`;
  } finally {
    killServers();
    await context.close();
  }
}

await runScript('shell views', WHOLE_RUN_MS, run);
