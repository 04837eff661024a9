#!/usr/bin/env node
// The front end's shell against the real headless host: tabs are created, grouped,
// renamed, dragged and closed, the palette runs, the language goes to zh-CN and
// back (and the page's lang with it), every settings page opens, Escape closes the
// dialogs, and the help, update and announcement views show. A never-close
// tab shows its lock; Ctrl+Shift+R records; the palette follows the recording,
// replays the last one and hides the compose bar; the settings play a
// recording and import colour schemes; the ~/.ssh/config import reports its count.
// Each view is saved as a screenshot and must not be blank.
//
//   node e2e/shell-views.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync, writeFileSync } from 'node:fs';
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
  return page;
}

const SSH_CONFIG = 'Host alpha\n  HostName alpha.example.test\n  User deploy\n\nHost beta\n  HostName 192.0.2.7\n  Port 2200\n';
const SCHEMES = JSON.stringify({
  schemes: ['Dawn', 'Dusk', 'Night'].map((name, i) => ({ name, background: `#0${i}0${i}0${i}`, foreground: '#eeeeee' })),
});

/** Runs the palette entry `id`; returns its title and subtitle as shown. */
async function paletteEntry(page, id, { run = true } = {}) {
  await page.keyboard.press('Control+Shift+P');
  await page.locator('.palette-input').fill(id);
  const entry = page.locator(`.palette-entry[data-entry-id="${id}"]`);
  await entry.waitFor();
  const shown = { title: await entry.locator('.palette-title').innerText(), subtitle: await entry.locator('.palette-subtitle').innerText().catch(() => '') };
  if (run) await page.locator('.palette-input').press('Enter');
  else await page.keyboard.press('Escape');
  await page.locator('.palette').waitFor({ state: 'detached' });
  return shown;
}

async function closeReplay(page) {
  await page.locator('[data-testid="recording-replay"] .xterm-rows').waitFor();
  await page.locator('[data-testid="recording-replay"] button[title="Close"]').click();
  await page.locator('[data-testid="recording-replay"]').waitFor({ state: 'detached' });
}

async function recordingAndImports(context, url, earlier, home) {
  await earlier.evaluate(async () => {
    const stored = await window.corvix.getStore();
    const kept = { id: 'tab-kept-e2e', name: 'kept shell', shellType: 'bash', cwd: '', neverClose: true };
    await window.corvix.setStore({ ...stored, tabs: [kept], closedTabs: [], activeTabId: kept.id });
  });
  await earlier.close({ runBeforeUnload: false });
  const page = await openFrontEnd(context, url);
  await page.locator('.app-layout[data-loaded="true"]').waitFor();
  await page.locator('.tab-header [data-testid="tab-header-lock"]').waitFor();

  // The shell runs; Ctrl+Shift+R starts recording, not the reload notice.
  await page.locator('.launch-overlay').click();
  await page.locator('.terminal-pane[data-state="connected"]').waitFor();
  await page.locator('.terminal-pane .xterm-screen').click();
  await page.keyboard.press('Control+Shift+R');
  await page.locator('[data-testid="rec-badge"]').waitFor();
  expect((await page.locator('.toast.error').count()) === 0, 'Ctrl+Shift+R showed the reload notice');
  const recording = await paletteEntry(page, 'rec-toggle', { run: false });
  expect(recording.title === 'Stop recording and save', `while recording the palette offers "${recording.title}"`);
  expect((await paletteEntry(page, 'rec-pause', { run: false })).title === 'Pause recording', 'no pause entry while recording');
  await page.locator('.terminal-pane .xterm-screen').click();
  await page.keyboard.type('echo rec-e2e', { delay: 5 });
  await page.keyboard.press('Enter');
  await page.keyboard.press('Control+Shift+R');
  await page.locator('[data-testid="rec-replay-chip"]').waitFor();

  // The palette replays the last recording and hides the shown compose bar.
  const last = await paletteEntry(page, 'rec-open-last');
  expect(last.title === 'Replay last recording' && last.subtitle.endsWith('.cast'), `the replay entry reads ${JSON.stringify(last)}`);
  await shoot(page, 'palette-replay-last');
  await closeReplay(page);
  expect((await paletteEntry(page, 'compose-toggle')).title === 'Hide compose bar', 'the compose entry does not offer hiding');
  await page.locator('.compose-bar').waitFor({ state: 'detached' });

  // Settings: a recording plays; a file of three colour schemes is imported and the first chosen.
  await page.locator('[data-action="settings"]').click();
  await page.locator('.settings-pages [data-page="recording"]').click();
  await page.locator('[data-testid="recording-play"]').first().click();
  await closeReplay(page);
  const folder = join(home, 'schemes');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'three.json'), SCHEMES);
  await page.locator('.settings-pages [data-page="appearance"]').click();
  await page.locator('.settings-content').getByRole('button', { name: 'Import', exact: true }).click();
  const chooser = page.getByRole('dialog', { name: 'Open a file' });
  await chooser.locator('.path-chooser-entries:not([aria-label=""])').waitFor();
  await chooser.getByLabel('Location').fill(folder);
  await chooser.getByLabel('Location').press('Enter');
  await chooser.getByRole('option', { name: /three\.json/ }).dblclick();
  await page.locator('.settings-content', { hasText: 'Imported 3 schemes' }).waitFor();
  const chosen = await page.evaluate(() => localStorage.getItem('zembrik.terminal.colorScheme') ?? '');
  expect(chosen.startsWith('custom:'), `the imported scheme was not chosen: ${chosen}`);
  await shoot(page, 'settings-schemes-imported');
  await page.keyboard.press('Escape');
  await page.locator('.app-settings').waitFor({ state: 'detached' });

  // The ~/.ssh/config import closes with its count.
  await paletteEntry(page, 'ssh-import');
  await page.locator('[data-action="ssh-import"]:not([disabled])').click();
  await page.locator('.toast', { hasText: 'Imported 2 SSH tab(s)' }).waitFor();
  await shoot(page, 'ssh-import-toast');
}

async function run() {
  const dataHome = temporaryFolder('corvix-shell-data-');
  const home = temporaryFolder('corvix-shell-home-');
  mkdirSync(join(home, '.ssh'), { mode: 0o700 });
  writeFileSync(join(home, '.ssh', 'config'), SSH_CONFIG, { mode: 0o600 });
  const context = await launchBrowser('corvix-shell-browser-', { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
  try {
    // No display: the in-page chooser picks files.
    const { url } = await startServer(binary, dataHome, { HOME: home, DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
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
    await recordingAndImports(context, url, await recentlyClosed(context, url, page), home);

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
