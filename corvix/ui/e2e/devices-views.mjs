#!/usr/bin/env node
// The devices sidebar, the device panel and the assistance dialog in headless
// Chromium, against the real headless host and the devices stand-in on
// loopback: this machine registered from the panel with its own sections, a
// second device of the account with its connection modes, security screens
// and access log, a phone, a remark that renames a row, an assistance request
// that waits for the partner and is withdrawn when the dialog closes, and the
// panel again in Chinese. A screenshot of each view goes to the folder.
//
//   tests/peers/with-secret-service.sh node e2e/devices-views.mjs <path of the corvix binary> <screenshot folder>

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  expectTrue,
  Failure,
  hostCall,
  killServers,
  launchBrowser,
  openFrontEnd,
  postForm,
  runScript,
  saveScreenshot,
  startAccountService,
  startServer,
  stopServer,
  temporaryFolder,
} from './serveHarness.mjs';

const WHOLE_RUN_MS = 240_000;
const STEP_MS = 30_000;


const serviceState = (origin) => fetch(`${origin}/devices-control/state`, { signal: AbortSignal.timeout(10_000) }).then((response) => response.json());

const section = (panel, id) => panel.locator(`[role="tab"][data-section="${id}"]`).click({ timeout: STEP_MS });

const noticeText = async (panel) => (await panel.locator('.device-notice').textContent({ timeout: STEP_MS })).replace(/×$/, '');

/** Waits until the panel's notice begins with the text. */
async function notice(panel, text) {
  await panel.locator('.device-notice', { hasText: text }).waitFor({ timeout: STEP_MS }).catch(async () => {
    throw new Failure(`the notice is not "${text}" but "${await noticeText(panel).catch(() => '(none)')}"`);
  });
}

async function run(binary, shots) {
  mkdirSync(shots, { recursive: true });
  const serviceFolder = temporaryFolder('corvix-devices-service-');
  const service = await startAccountService(serviceFolder, STEP_MS);
  const origin = `http://127.0.0.1:${service.port}`;
  const dataHome = temporaryFolder('corvix-devices-data-');
  const context = await launchBrowser('corvix-devices-browser-', { viewport: { width: 1200, height: 800 }, locale: 'en-US' });
  let chinese = null;
  try {
    const { server, url } = await startServer(binary, dataHome, { ZEMBRIK_SSO_ORIGIN: origin, ZEMBRIK_SERVICE_URL: origin });
    const login = await postForm(`${origin}/api/sso/v1/login/password`, 'client_id=qx_7TmRwPa3Lz8NvEy5KdUo2S&account=ada&password=pw-7Qx%21');
    const sid = login.session_id;
    expectTrue(typeof sid === 'string' && sid !== '', 'no session from the stand-in');
    await hostCall(url, 'auth_save_token', { token: sid });
    // A second machine of the account.
    const other = await postForm(`${origin}/api/devices/register`, 'fingerprint=ffff0000&platform=linux&name=lab-box&hostname=lab', { 'X-Zembrik-Sid': sid });
    const otherId = other.device.id;
    const phone = await postForm(`${origin}/api/devices/register`, 'fingerprint=ffff0001&platform=android&name=pixel&hostname=pixel', { 'X-Zembrik-Sid': sid });
    const phoneId = phone.device.id;

    const page = await openFrontEnd(context, url);
    await page.waitForSelector('.app-layout[data-loaded="true"]', { timeout: STEP_MS });
    const sidebar = page.locator('[data-view="devices-sidebar"]');
    await sidebar.getByText('Devices on this account').waitFor({ timeout: STEP_MS });
    await sidebar.locator(`[data-device="${otherId}"]`).waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'devices-sidebar.png'));

    // This machine, not listed yet: register it from its panel.
    await sidebar.locator('[data-device="__self__"]').click();
    const panel = page.locator('[data-view="device-panel"]');
    // The panel is marked as an overlay, so an embedded desktop or RDP window leaves a hole for it.
    await page.locator('[data-shell-overlay] [data-view="device-panel"]').waitFor({ timeout: STEP_MS });
    await panel.getByRole('button', { name: 'Register this computer', exact: true }).click();
    await panel.getByText('This computer is registered.').waitFor({ timeout: STEP_MS });
    const status = await hostCall(url, 'devices_status', {});
    expectTrue(status.registered === true && status.device_id !== '', `this machine is not registered: ${JSON.stringify(status)}`);
    await sidebar.locator(`[data-device="${status.device_id}"]`).getByText('This device').waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'device-panel-self.png'));
    await panel.locator('.device-panel-x').click();

    // This machine's own sections: start at logon and unattended access, and
    // the Windows-only Remote Desktop set-up answering this platform's text.
    await sidebar.locator(`[data-device="${status.device_id}"] .device-open`).click();
    await panel.locator('[data-box="autolaunch"]').getByText('Start at logon').waitFor({ timeout: STEP_MS });
    await panel.locator('[data-box="unattended"]').waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'device-panel-self-local.png'));
    await section(panel, 'security');
    await panel.getByRole('button', { name: 'Set up Remote Desktop on this computer', exact: true }).click();
    await notice(panel, 'Setup failed. Make sure you have administrator rights on this machine and try again.：');
    expectTrue((await noticeText(panel)).includes('not supported on this platform'), `the set-up notice lacks the platform text: ${await noticeText(panel)}`);
    await panel.locator('.device-panel-x').click();

    // The other machine: its connection modes, security screens and access log.
    const row = sidebar.locator(`[data-device="${otherId}"]`);
    await row.locator('.device-open').click();
    await panel.getByRole('heading', { name: 'lab-box', exact: true }).waitFor({ timeout: STEP_MS });
    // A Linux device has no Remote Desktop: the built-in channel comes first.
    expectTrue(await panel.getByLabel('Without account').isChecked(), 'a Linux device does not open on the built-in channel');
    await panel.getByLabel('Server relay').check();
    await panel.getByText('That machine is not connected to the relay right now.').waitFor();
    await panel.getByLabel('Direct IP').check();
    await panel.locator('input[name="rdp-host"]').fill('127.0.0.1');
    await panel.locator('input[name="rdp-port"]').fill('33a89');
    expectTrue((await panel.locator('input[name="rdp-port"]').inputValue()) === '3389', 'the port input kept more than digits');
    await panel.locator('input[name="rdp-user"]').fill('ada');
    await panel.getByText('Fill in both the user name and the password.').waitFor();
    await panel.getByRole('button', { name: 'Connect with Remote Desktop', exact: true }).click();
    await notice(panel, 'Enter the remote Windows username and password');
    await saveScreenshot(page, join(shots, 'device-panel-connect-direct.png'));
    await panel.getByLabel('Without account').check();
    await panel.getByText('Connect (Zembrik channel)').waitFor();

    await section(panel, 'security');
    await panel.locator('input[name="new-password"]').fill('12345');
    await panel.locator('input[name="repeat-password"]').fill('12345');
    await panel.getByRole('button', { name: 'Save password', exact: true }).click();
    await notice(panel, 'Password too short — at least 6 characters.');
    await panel.locator('input[name="new-password"]').fill('secret1');
    await panel.locator('input[name="repeat-password"]').fill('secret1');
    await panel.getByRole('button', { name: 'Save password', exact: true }).click();
    await notice(panel, 'Security password updated.');
    await panel.getByRole('button', { name: 'Turn remote control off', exact: true }).click();
    await notice(panel, 'Remote control disabled; every active connection was closed.');
    await panel.getByRole('button', { name: 'Turn remote control on', exact: true }).click();
    await notice(panel, 'Remote control enabled.');
    await panel.getByRole('button', { name: 'Bind an authenticator', exact: true }).click();
    await panel.locator('.device-secret').getByText('JBSWY3DPEHPK3PXP').waitFor({ timeout: STEP_MS });
    await panel.locator('input[name="totp-code"]').fill(' 123456 ');
    await panel.getByRole('button', { name: 'Confirm', exact: true }).click();
    await notice(panel, 'Two-factor bound.');
    await panel.getByText('That machine is not connected to the relay, so Remote Desktop cannot be switched on from here.').waitFor();
    await panel.locator('input[name="win-user"]').fill(' admin ');
    await panel.locator('input[name="win-password"]').fill('w1n-pass');
    await panel.getByRole('button', { name: 'Store credential', exact: true }).click();
    await notice(panel, 'Windows credential stored (encrypted)');
    await panel.locator('[data-box="wincred"]').getByText('Stored', { exact: true }).waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'device-panel-security.png'));
    const kept = (await serviceState(origin)).devices[otherId];
    expectTrue(kept.control_password_set && kept.totp_set && kept.win_cred_set && kept.control_enabled, `the service did not keep the settings: ${JSON.stringify(kept)}`);
    expectTrue((await serviceState(origin)).kept[otherId].win_user === 'admin', 'the stored Windows user was not trimmed');

    await section(panel, 'logs');
    await panel.getByText('Press Refresh to load who connected to this device and when.').waitFor();
    await panel.getByRole('button', { name: 'Refresh', exact: true }).click();
    await panel.locator('.device-logs li').first().waitFor({ timeout: STEP_MS });
    const actions = await panel.locator('.device-log-action').allTextContents();
    expectTrue(['win_cred', 'totp_confirm', 'set_policy', 'set_password'].every((a) => actions.includes(a)), `the access log shows ${actions}`);
    await saveScreenshot(page, join(shots, 'device-panel-logs.png'));
    await panel.locator('.device-panel-x').click();

    // A phone: its notice, the channel's hints and two sections.
    await sidebar.locator(`[data-device="${phoneId}"] .device-open`).click({ timeout: STEP_MS });
    await panel.getByText('This is a phone', { exact: true }).waitFor({ timeout: STEP_MS });
    await panel.getByText('The phone streams its screen through the relay once it accepts the connection.').waitFor();
    const phoneSections = await panel.locator('[role="tab"]').evaluateAll((tabs) => tabs.map((tab) => tab.getAttribute('data-section')));
    expectTrue(phoneSections.join() === 'connect,device', `a phone has the sections ${phoneSections}`);
    await saveScreenshot(page, join(shots, 'device-panel-phone.png'));
    await panel.locator('.device-panel-x').click();

    // A remark that renames the other machine's row.
    await row.locator('.device-more').click();
    await row.getByRole('button', { name: 'Remark', exact: true }).click();
    await sidebar.locator('input[placeholder="Remark for this device"]').fill('Lab machine');
    await sidebar.getByRole('button', { name: 'Save', exact: true }).click();
    await sidebar.locator(`[data-device="${otherId}"]`).getByText('Lab machine').waitFor({ timeout: STEP_MS });

    // Assistance: this machine's code, then a request that waits and is withdrawn.
    await sidebar.getByRole('button', { name: 'Assist', exact: true }).click();
    const dialog = page.locator('[data-view="assist"]');
    await dialog.getByText('123 456 789').waitFor({ timeout: STEP_MS });
    await dialog.locator('input[name="assist-code"]').fill('111-222-333');
    expectTrue((await dialog.locator('input[name="assist-code"]').inputValue()) === '111222333', 'the code input kept more than digits');
    await dialog.getByRole('button', { name: 'Connect', exact: true }).click();
    await dialog.getByText('Waiting for approval').waitFor({ timeout: STEP_MS });
    await saveScreenshot(page, join(shots, 'assist-dialog.png'));
    await dialog.locator('.assist-footer button').click();
    await dialog.waitFor({ state: 'detached', timeout: STEP_MS });
    await page.close();

    // The panel in Chinese: a browser whose preferred language is zh-CN.
    chinese = await launchBrowser('corvix-devices-browser-zh-', { viewport: { width: 1200, height: 800 }, locale: 'zh-CN' });
    const pageZh = await openFrontEnd(chinese, url);
    await pageZh.waitForSelector('.app-layout[data-loaded="true"]', { timeout: STEP_MS });
    const sidebarZh = pageZh.locator('[data-view="devices-sidebar"]');
    await sidebarZh.locator(`[data-device="${otherId}"] .device-open`).click({ timeout: STEP_MS });
    const panelZh = pageZh.locator('[data-view="device-panel"]');
    await panelZh.getByText('服务器中转', { exact: true }).waitFor({ timeout: STEP_MS });
    await panelZh.getByText('对方IP直连', { exact: true }).waitFor();
    await section(panelZh, 'security');
    await panelZh.getByRole('button', { name: '保存密码', exact: true }).waitFor({ timeout: STEP_MS });
    await panelZh.locator('[data-box="wincred"]').getByText('已托管', { exact: true }).waitFor();
    await panelZh.getByRole('button', { name: '解除绑定', exact: true }).click();
    await notice(panelZh, '二次验证已解除。');
    await saveScreenshot(pageZh, join(shots, 'device-panel-security-zh-CN.png'));
    await section(panelZh, 'logs');
    await panelZh.getByRole('button', { name: '刷新', exact: true }).click();
    await panelZh.locator('.device-logs li').first().waitFor({ timeout: STEP_MS });
    await panelZh.getByText('危险操作', { exact: true }).waitFor();
    await saveScreenshot(pageZh, join(shots, 'device-panel-logs-zh-CN.png'));
    await panelZh.locator('.device-panel-x').click();

    // The service goes away: the sidebar says so and keeps the devices it knew.
    service.stop();
    const unreachable = sidebarZh.getByText('暂时连不上设备服务', { exact: false });
    for (let attempt = 0; attempt < 10 && !(await unreachable.isVisible()); ++attempt) {
      await sidebarZh.locator('.devices-refresh').click({ timeout: STEP_MS });
      await unreachable.waitFor({ timeout: 2_000 }).catch(() => {});
    }
    await unreachable.waitFor({ timeout: STEP_MS });
    await sidebarZh.locator(`[data-device="${otherId}"]`).waitFor({ timeout: STEP_MS });
    expectTrue(!(await sidebarZh.getByText('设备离线。').isVisible()), 'the sidebar still calls the service outage an offline device');
    await saveScreenshot(pageZh, join(shots, 'devices-sidebar-unreachable-zh-CN.png'));
    await stopServer(server);
    return 'sidebar, this machine registered and its own sections, the other panel\'s modes, security screens and access log, a phone, a remark, an assistance request withdrawn, the panel in Chinese, the list kept while the service is unreachable';
  } finally {
    killServers();
    service.stop();
    await context.close();
    await chinese?.close();
  }
}

const [binary, shots] = process.argv.slice(2);
if (!binary || !shots) {
  console.error('usage: node e2e/devices-views.mjs <path of the corvix binary> <screenshot folder>');
  process.exit(2);
}
await runScript('devices views', WHOLE_RUN_MS, () => run(binary, shots));
