#!/usr/bin/env node
// The desk pane in headless Chromium against the real `corvix --serve` and the
// account stand-in on loopback. A desk tab restored from the workspace has no
// ticket: without an X display its Reconnect says the pane needs an X11
// session and asks the device for nothing. With one, a refused ticket asks for
// the device password; with it the pane starts the viewer (a stand-in that
// marks its first picture when told), waits for the first picture, offers an
// Android device's phone keys, says a plain-TCP picture is not encrypted (in the
// pane and beside the tab's name), turns "disconnected" when the viewer dies, and
// shows the launch error when no viewer can be started. Screenshots go to the
// folder.
//
//   tests/peers/with-xvfb.sh tests/peers/with-secret-service.sh \
//     node e2e/desk-views.mjs <corvix binary> <stand-in viewer> <screenshot folder>

import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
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
  seedWorkspace,
  startAccountService,
  startServer,
  stopServer,
  temporaryFolder,
} from './serveHarness.mjs';

const WHOLE_RUN_MS = 200_000;
const STEP_MS = 20_000;
const NO_DISPLAY = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined };
const PANE = '.tab-slot:not([hidden]) .desk-pane';


/** Waits until `probe()` gives a truthy value (polled), within STEP_MS. */
async function until(what, probe) {
  const end = Date.now() + STEP_MS;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Failure(`${what}: not within ${STEP_MS} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** The visible desk pane: its states and the texts of its card. */
function readPane(page) {
  return page.evaluate((selector) => {
    const pane = document.querySelector(selector);
    if (!pane) return null;
    const card = pane.querySelector('.rdp-state-card');
    const text = (element) => element?.textContent ?? null;
    const button = card?.querySelector('button.rdp-retry-btn');
    const gate = card?.querySelector('input.rdp-gate-input');
    return {
      status: pane.getAttribute('data-desk-status'),
      frame: pane.getAttribute('data-desk-frame'),
      card: card ? card.className : null,
      badge: text(card?.querySelector('.rdp-state-badge')),
      title: text(card?.querySelector('h3')),
      lines: card ? [...card.querySelectorAll('p')].map((line) => line.textContent) : [],
      error: text(card?.querySelector('.rdp-error-box')),
      button: button ? { label: button.textContent, disabled: button.disabled } : null,
      gate: gate ? { placeholder: gate.placeholder, focused: document.activeElement === gate } : null,
      phoneKeys: [...pane.querySelectorAll('.desk-phone-bar-btn')].map((key) => key.title),
      // A picture over plain TCP: the pane's notice and the marks beside the tab's name.
      plain: [
        text(pane.querySelector('.desk-plain-notice')),
        text(document.querySelector('.tab-bar .tab-item.active .desk-plain-mark')),
        text(document.querySelector('.workspace-chips .chip.active .desk-plain-mark')),
      ],
    };
  }, PANE);
}

async function waitForPane(page, what, wanted) {
  let last = null;
  await until(`${what}: the pane did not show ${JSON.stringify(wanted)} (last ${JSON.stringify(last)})`, async () => {
    last = await readPane(page);
    return last && Object.entries(wanted).every(([field, value]) => JSON.stringify(last[field]) === JSON.stringify(value));
  }).catch(async (error) => {
    throw new Failure(`${error.message}\n${JSON.stringify(await readPane(page), null, 2)}`);
  });
  return last;
}

function expectPane(pane, wanted, what) {
  for (const [field, value] of Object.entries(wanted)) {
    const got = pane[field];
    const same = typeof value === 'function' ? value(got) : JSON.stringify(got) === JSON.stringify(value);
    if (!same) throw new Failure(`${what}: ${field} is ${JSON.stringify(got)}\n${JSON.stringify(pane, null, 2)}`);
  }
}

/** The account stand-in's journal: the devices calls, as "PATH BODY" lines. */
const journal = (folder) =>
  existsSync(join(folder, 'journal.jsonl'))
    ? readFileSync(join(folder, 'journal.jsonl'), 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .filter((entry) => entry.target.startsWith('/api/devices/control/') || entry.target.startsWith('/api/devices/desk/'))
        .map((entry) => `${entry.target} ${entry.body}`)
    : [];

const IDLE_CARD = {
  badge: 'Not connected',
  title: 'Remote desktop not connected',
  lines: [
    'Double-click this tab, or reconnect from the device details',
    'The previous connection has expired. Click Reconnect to verify again and connect.',
  ],
  error: null,
  button: { label: 'Reconnect', disabled: false },
};

async function openDeskTab(context, url, deviceId) {
  const page = await openFrontEnd(context, url);
  await page.waitForSelector('.app-layout[data-loaded="true"]', { timeout: STEP_MS });
  // The device list, which tells the pane the device's platform.
  await page.locator(`[data-view="devices-sidebar"] [data-device="${deviceId}"]`).waitFor({ timeout: STEP_MS });
  await page.locator('.tab-bar').getByText('pixel desk').click();
  return page;
}

// Without a Secret Service: a desk tab opened with a ticket, as the devices area
// opens one, saves without a warning and keeps the ticket out of the file. A
// save that really fails shows the warning once, steadily, over the pane
// without moving or resizing it.
async function withoutSecretService(context, binary, fakeViewer, shots, display) {
  const dataHome = temporaryFolder('corvix-desk-keyless-data-');
  const scratch = temporaryFolder('corvix-desk-keyless-viewer-');
  const viewer = join(scratch, 'viewer');
  copyFileSync(fakeViewer, viewer);
  const presentFlag = join(scratch, 'present');
  const { server, url } = await startServer(binary, dataHome, {
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: undefined,
    ZEMBRIK_DESK_VIEWER_PATH: viewer,
    FAKE_VIEWER_OUT: join(scratch, 'viewer.out'),
    FAKE_VIEWER_PRESENT_FLAG: presentFlag,
  });
  // Every change of the warning and of the pane's rectangle, from the first render on.
  await context.addInitScript(() => {
    window.__seen = [];
    const note = () => {
      const warning = document.querySelector('[data-testid="persist-warning"]')?.textContent ?? null;
      const rect = document.querySelector('.desk-pane')?.getBoundingClientRect();
      const pane = rect ? [rect.x, rect.y, rect.width, rect.height].join(',') : null;
      const last = window.__seen.at(-1);
      if (!last || last.warning !== warning || last.pane !== pane) window.__seen.push({ warning, pane });
    };
    document.addEventListener('DOMContentLoaded', () =>
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, attributes: true }),
    );
  });
  const address = new URL(url);
  const page = await openFrontEnd(context, `${address.origin}/?e2e=desk&port=7000&room=keyless&ticket=t-keyless${address.hash}`);
  let failedSaves = 0;
  page.on('console', (message) => {
    if (message.text().startsWith('[persist]')) failedSaves += 1;
  });
  const seen = () => page.evaluate(() => window.__seen);

  await waitForPane(page, 'keyless tab', { status: 'connected', frame: 'waiting' });
  writeFileSync(presentFlag, '');
  await waitForPane(page, 'keyless first picture', { frame: 'live' });
  const stateFile = join(dataHome, 'com.zembrik.corvix', 'corvix-state.json');
  await until('the desk tab saved', () => existsSync(stateFile) && readFileSync(stateFile, 'utf8').includes('desk-e2e keyless'));
  expectTrue(!readFileSync(stateFile, 'utf8').includes('t-keyless'), 'the desk ticket went into the state file');
  expectTrue((await seen()).every((entry) => entry.warning === null), `a warning without a Secret Service: ${JSON.stringify(await seen())}`);

  // The state file cannot be written: the saves that the pane's changes bring fail.
  const pane = (await seen()).at(-1).pane;
  rmSync(stateFile);
  mkdirSync(join(stateFile, 'blocked'), { recursive: true });
  await page.evaluate(() => (window.__seen = window.__seen.slice(-1)));
  const [entry] = await hostCall(url, 'desk_list', {});
  process.kill(entry.pid, 'SIGKILL');
  await waitForPane(page, 'keyless viewer gone', { status: 'disconnected' });
  await until('a failed save', () => failedSaves >= 1);
  await page.locator(PANE).getByRole('button', { name: 'Reconnect', exact: true }).click();
  await waitForPane(page, 'keyless reconnect', { status: 'connected' });
  await until('two failed saves', () => failedSaves >= 2);
  const changes = await seen();
  const warnings = changes.map((change) => change.warning).filter((warning, i, all) => warning !== all[i - 1]);
  expectTrue(
    warnings.length === 2 && warnings[0] === null && warnings[1].startsWith('The workspace could not be saved: Failed to write state file'),
    `the warning went ${JSON.stringify(warnings)}`,
  );
  expectTrue(changes.every((change) => change.pane === pane), `the pane moved from ${pane}: ${JSON.stringify(changes)}`);
  await saveScreenshot(page, join(shots, 'desk-save-warning.png'));
  await page.close();
  await stopServer(server);
}

async function run(binary, fakeViewer, shots) {
  mkdirSync(shots, { recursive: true });
  const display = process.env.DISPLAY;
  expectTrue(display, 'no X display: run under tests/peers/with-xvfb.sh');
  const serviceFolder = temporaryFolder('corvix-desk-service-');
  const service = await startAccountService(serviceFolder, STEP_MS);
  const origin = `http://127.0.0.1:${service.port}`;
  const dataHome = temporaryFolder('corvix-desk-data-');
  const scratch = temporaryFolder('corvix-desk-viewer-');
  const viewer = join(scratch, 'viewer');
  copyFileSync(fakeViewer, viewer);
  const viewerOut = join(scratch, 'viewer.out');
  const presentFlag = join(scratch, 'present');
  const serviceEnv = { ZEMBRIK_SSO_ORIGIN: origin, ZEMBRIK_SERVICE_URL: origin };
  const context = await launchBrowser('corvix-desk-browser-', { viewport: { width: 1200, height: 800 }, locale: 'en-US' });
  try {
    const login = await postForm(`${origin}/api/sso/v1/login/password`, 'client_id=qx_7TmRwPa3Lz8NvEy5KdUo2S&account=ada&password=pw-7Qx%21');
    const sid = login.session_id;
    expectTrue(typeof sid === 'string' && sid !== '', 'no session from the stand-in');
    const phone = await postForm(`${origin}/api/devices/register`, 'fingerprint=0a0a0a0a&platform=android&name=pixel&hostname=pixel', { 'X-Zembrik-Sid': sid });
    const deviceId = phone.device.id;
    // The phone's security password, which the retry below types.
    const guarded = await postForm(`${origin}/api/devices/control/password`, `device_id=${deviceId}&password=device-pw`, { 'X-Zembrik-Sid': sid });
    expectTrue(guarded.ok === true, `the stand-in kept no password: ${JSON.stringify(guarded)}`);
    const askedBefore = journal(serviceFolder).length;

    // Without a display: the tab as a restart leaves it, and what Reconnect says.
    {
      const { server, url } = await startServer(binary, dataHome, { ...serviceEnv, ...NO_DISPLAY });
      await hostCall(url, 'auth_save_token', { token: sid });
      await seedWorkspace(url, [
        { id: 'tab-desk', name: 'pixel desk', shellType: 'desk', cwd: '', neverClose: false, deskDeviceId: deviceId, deskRelay: '127.0.0.1:7000', deskRoom: 'spent', deskToken: 'spent' },
      ]);
      const page = await openDeskTab(context, url, deviceId);
      expectPane(await waitForPane(page, 'restored tab', { status: 'idle' }), IDLE_CARD, 'restored tab');
      await page.locator(PANE).getByRole('button', { name: 'Reconnect', exact: true }).click();
      expectPane(
        await waitForPane(page, 'no display', { status: 'error' }),
        {
          card: 'rdp-state-card is-error',
          badge: 'Connection failed',
          title: 'Failed to start the viewer',
          error: 'Zembrik remote desktop needs an X11 session',
          button: { label: 'Reconnect', disabled: false },
          gate: null,
        },
        'no display',
      );
      expectTrue(journal(serviceFolder).length === askedBefore, `a pane that cannot show a viewer asked the device: ${journal(serviceFolder)}`);
      await saveScreenshot(page, join(shots, 'desk-no-x11.png'));
      await page.close();
      await stopServer(server);
    }

    // With a display and the stand-in viewer.
    const { url } = await startServer(binary, dataHome, {
      ...serviceEnv,
      DISPLAY: display,
      ZEMBRIK_DESK_VIEWER_PATH: viewer,
      FAKE_VIEWER_OUT: viewerOut,
      FAKE_VIEWER_PRESENT_FLAG: presentFlag,
    });
    const page = await openDeskTab(context, url, deviceId);
    expectPane(await waitForPane(page, 'restored again', { status: 'idle' }), IDLE_CARD, 'restored again');

    // The device refuses the owner's ticket: the password field.
    const refusal = join(serviceFolder, 'script', 'api_devices_control_authorize.json');
    mkdirSync(dirname(refusal), { recursive: true });
    writeFileSync(refusal, JSON.stringify({ status: 403, body: { error: 'password_required', error_description: '需要设备密码' } }));
    await page.locator(PANE).getByRole('button', { name: 'Reconnect', exact: true }).click();
    const gated = await waitForPane(page, 'refused ticket', { gate: { placeholder: 'Device security password', focused: true } });
    expectPane(gated, { status: 'idle', button: { label: 'Reconnect', disabled: false } }, 'refused ticket');
    expectTrue(/auth_mode=owner/.test(journal(serviceFolder).join('\n')), `no owner authorisation: ${journal(serviceFolder)}`);
    await saveScreenshot(page, join(shots, 'desk-password.png'));
    rmSync(refusal);

    // The password, Enter: a ticket, a room, and the viewer started with them.
    await page.evaluate((selector) => {
      window.__deskStatuses = [];
      const pane = document.querySelector(selector);
      new MutationObserver(() => window.__deskStatuses.push(pane.getAttribute('data-desk-status'))).observe(pane, { attributes: true, attributeFilter: ['data-desk-status'] });
    }, PANE);
    await page.locator(`${PANE} input.rdp-gate-input`).fill('device-pw');
    await page.locator(`${PANE} input.rdp-gate-input`).press('Enter');
    const waiting = await waitForPane(page, 'started viewer', { status: 'connected', frame: 'waiting' });
    expectPane(
      waiting,
      {
        card: 'rdp-state-card is-connecting',
        lines: ['Connected, waiting for the first picture… (normally 1–3 s; after 30 s the tab stops waiting and says so)'],
        error: null,
        button: null,
        phoneKeys: ['Back', 'Home', 'Recent apps', 'Notifications', 'Prev screen', 'Next screen'],
        plain: [null, null, null],
      },
      'waiting for the first picture',
    );
    const statuses = await page.evaluate(() => window.__deskStatuses);
    expectTrue(JSON.stringify(statuses.filter((s, i) => s !== statuses[i - 1])) === JSON.stringify(['connecting', 'connected']), `the pane went ${JSON.stringify(statuses)}`);
    const calls = journal(serviceFolder);
    expectTrue(/auth_mode=password/.test(calls.at(-2) ?? '') && calls.at(-1)?.startsWith('/api/devices/desk/session'), `the retry asked ${JSON.stringify(calls)}`);
    const [entry] = await hostCall(url, 'desk_list', {});
    const room = entry?.room ?? '';
    expectTrue(
      entry?.key === `dev:${deviceId}` && room.startsWith('room-') && entry.alive === true && entry.unencrypted === false,
      `desk_list: ${JSON.stringify(entry)}`,
    );
    // The ticket reached the viewer on a descriptor, not on its command line.
    await until('the viewer read its ticket', () => existsSync(viewerOut) && readFileSync(viewerOut, 'utf8').includes(`ticket vt-${room}\n`));
    const commandLine = readFileSync(`/proc/${entry.pid}/cmdline`, 'utf8').split('\0');
    expectTrue(commandLine.includes(room) && !commandLine.some((arg) => arg.includes(`vt-${room}`)), `the viewer's command line: ${commandLine}`);
    await saveScreenshot(page, join(shots, 'desk-waiting.png'));

    // A phone key goes to the viewer; the toggle folds the bar.
    await page.locator(PANE).getByRole('button', { name: 'Home', exact: true }).click();
    await until('the Home key reached the viewer', () => readFileSync(viewerOut, 'utf8').includes('message 32772 2\n'));
    await page.locator(`${PANE} .desk-phone-bar-toggle`).click();
    await waitForPane(page, 'folded phone bar', { phoneKeys: [] });
    await page.locator(`${PANE} .desk-phone-bar-toggle`).click();

    // The first picture: no card. The stand-in's picture comes over plain TCP, and
    // the pane and the tab's name say it is not encrypted for as long as it runs.
    writeFileSync(presentFlag, '');
    expectPane(await waitForPane(page, 'first picture', { frame: 'live' }), { card: null, status: 'connected' }, 'first picture');
    const [plainEntry] = await hostCall(url, 'desk_list', {});
    expectTrue(plainEntry?.unencrypted === true, `desk_list after a plain picture: ${JSON.stringify(plainEntry)}`);
    const plain = ['Not encrypted: the picture comes over plain TCP', 'Not encrypted', 'Not encrypted'];
    await waitForPane(page, 'plain picture', { plain });
    await saveScreenshot(page, join(shots, 'desk-live.png'));

    // The viewer dies after its first picture: disconnected, with Reconnect.
    process.kill(entry.pid, 'SIGKILL');
    expectPane(
      await waitForPane(page, 'viewer gone', { status: 'disconnected' }),
      {
        card: 'rdp-state-card',
        badge: 'Disconnected',
        title: 'The remote desktop session has ended',
        lines: ['The viewer closed.'],
        error: null,
        button: { label: 'Reconnect', disabled: false },
        phoneKeys: [],
        plain: [null, null, null],
      },
      'viewer gone',
    );
    await saveScreenshot(page, join(shots, 'desk-disconnected.png'));

    // No viewer can be started: the launch error in the card.
    rmSync(viewer);
    await page.locator(PANE).getByRole('button', { name: 'Reconnect', exact: true }).click();
    const failed = await waitForPane(page, 'no viewer program', { status: 'error' });
    expectPane(failed, { badge: 'Connection failed', title: 'Failed to start the viewer', error: '启动控制端进程失败：No such file or directory' }, 'no viewer program');
    await saveScreenshot(page, join(shots, 'desk-launch-failed.png'));
    await page.close();

    await withoutSecretService(context, binary, fakeViewer, shots, display);
    return `no X11, password, waiting, phone key, live, not encrypted, disconnected, "${failed.error}", no Secret Service`;
  } finally {
    killServers();
    service.stop();
    await context.close();
  }
}

const [binary, fakeViewer, shots] = process.argv.slice(2);
if (!binary || !fakeViewer || !shots) {
  console.error('usage: node e2e/desk-views.mjs <corvix binary> <stand-in viewer> <screenshot folder>');
  process.exit(2);
}
await runScript('desk views', WHOLE_RUN_MS, () => run(binary, fakeViewer, shots));
