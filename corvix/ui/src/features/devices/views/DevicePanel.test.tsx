import { act, useState } from 'react';
import { looseApi } from '../../../testing/looseApi';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { clickSettled, renderViewSettled, typeInto } from '../../../testing/render';
import type { TabConfig } from '../../../model/types';
import type { DeskTabStore } from '../logic/deskTabs';
import type { DeviceRecord } from '../logic/deviceDisplay';
import { getDeviceRemarks, setDeviceRemark } from '../logic/devicePrefs';
import { createDevicesStore, type DevicesApi } from '../store/devicesStore';
import { DevicePanel, type PanelApi } from './DevicePanel';

const PC: DeviceRecord = { id: 'd1', name: 'lab', platform: 'windows', control_enabled: true, control_password_set: true };
const PC2: DeviceRecord = { id: 'd2', name: 'den', platform: 'linux', control_enabled: true, control_password_set: true };
const PC3: DeviceRecord = { id: 'd3', name: 'hall', platform: 'windows', control_enabled: true, control_password_set: true };
const PC_OFF: DeviceRecord = { id: 'd4', name: 'attic', platform: 'linux', control_enabled: false, control_password_set: true };
const PHONE: DeviceRecord = { id: 'p1', name: 'pixel', platform: 'android', control_enabled: false };

beforeEach(() => localStorage.clear());

function panelApi(): PanelApi & DevicesApi {
  const ok = () => vi.fn(async () => ({ ok: true }));
  return looseApi<PanelApi & DevicesApi>({
    devicesStatus: vi.fn(async () => ({ registered: true, device_id: 'd-self' })), devicesList: vi.fn(async () => ({ devices: [PC, PC2, PC3, PC_OFF, PHONE] })),
    devicesAccessLogs: vi.fn(async () => ({ logs: [{ action: 'connect', detail: 'rdp', ok: false, created_at: '2026-12-17 10:00:00+00', ip: '1.2.3.4' }] })),
    devicesCloseTunnel: ok(), devicesRegister: ok(), devicesUnregister: ok(), devicesRevoke: ok(), devicesDeskCurrent: vi.fn(async () => ({ room: '' })),
    devicesDeskStop: ok(), winUnattendedStatus: ok(), winUnattendedSetEnabled: ok(), winElevationStatus: ok(), winRequestElevation: ok(),
    autolaunchStatus: ok(), autolaunchSet: ok(), devicesAuthorize: ok(), devicesDeskSession: ok(), devicesDeskStatus: ok(), devicesJobResult: ok(),
    devicesOpenTunnel: vi.fn(async () => 41000), appLog: vi.fn(), devicesSetWinCred: ok(), devicesSetPassword: ok(), devicesSetPolicy: ok(),
    devicesRotateCredential: ok(), devicesTotpInit: vi.fn(async () => ({ secret: 'JBSWY3DP' })), devicesTotpConfirm: ok(), devicesTotpRemove: ok(),
    winBootstrapRemoteAccess: vi.fn(async () => ({ ok: true, listening: false, log: '远程桌面未开成: not supported on this platform' })),
    winTeardownRemoteAccess: vi.fn(async () => Promise.reject('not supported on this platform')),
    devicesUnattendedBootstrap: ok(), devicesUnattendedStatus: ok(),
  });
}

async function openPanel(firstId: string, deskTabs: TabConfig[] = []) {
  const api = panelApi();
  const store = createDevicesStore(api);
  store.setState({ devices: [PC, PC2, PC3, PC_OFF, PHONE], relayOnline: { d1: true } });
  const onClose = vi.fn();
  let show: (id: string) => void = () => {};
  function Harness() {
    const [id, setId] = useState(firstId);
    show = setId;
    return <DevicePanel deviceId={id} sid="sid" store={store} api={api} onClose={onClose} openDesk={vi.fn()} tabs={() => ({ tabs: deskTabs }) as unknown as DeskTabStore} confirm={async () => true} />;
  }
  const { container } = await renderViewSettled(<Harness />);
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const input = (name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  const notice = () => container.querySelector('.device-notice')?.textContent?.replace(/×$/, '') ?? null;
  const section = async (id: string) => clickSettled(container.querySelector<HTMLElement>(`[role="tab"][data-section="${id}"]`)!);
  return { api, store, container, button, input, notice, section, onClose, show: (id: string) => act(() => show(id)) };
}

describe('device panel', () => {
  it('checks a new security password before sending it, then clears the form', async () => {
    const view = await openPanel('d1');
    await view.section('security');
    for (const [password, repeated, shown] of [
      ['12345', '12345', 'Password too short — at least 6 characters.'],
      ['123456', '654321', 'The two passwords do not match.'],
    ]) {
      typeInto(view.input('new-password'), password);
      typeInto(view.input('repeat-password'), repeated);
      await clickSettled(view.button('Save password'));
      expect(view.notice()).toBe(shown);
    }
    expect(view.api.devicesSetPassword).not.toHaveBeenCalled();
    typeInto(view.input('repeat-password'), '123456');
    await clickSettled(view.button('Save password'));
    expect(view.api.devicesSetPassword).toHaveBeenCalledWith('sid', 'd1', '123456');
    expect(view.notice()).toBe('Security password updated.');
    expect(view.input('new-password').value).toBe('');
  });

  it('clears a half-filled form when another device is opened', async () => {
    const view = await openPanel('d1');
    typeInto(view.input('rdp-user'), 'ada');
    await view.section('security');
    typeInto(view.input('win-user'), 'admin');
    view.show('d3');
    expect(view.container.querySelector('[data-view="device-panel"]')!.getAttribute('data-section')).toBe('connect');
    expect(view.input('rdp-user').value).toBe('');
    await view.section('security');
    expect(view.input('win-user').value).toBe('');
  });

  it('binds two-factor with the shown secret and the trimmed code', async () => {
    const view = await openPanel('d1');
    await view.section('security');
    await clickSettled(view.button('Bind an authenticator'));
    expect(view.container.querySelector('.device-secret')!.textContent).toBe('JBSWY3DP');
    typeInto(view.input('totp-code'), ' 123456 ');
    await clickSettled(view.button('Confirm'));
    expect(view.api.devicesTotpConfirm).toHaveBeenCalledWith('sid', 'd1', 'JBSWY3DP', '123456');
    expect(view.notice()).toBe('Two-factor bound.');
    expect(view.container.querySelector('.device-secret')).toBeNull();
  });

  it('shows the access log with failed entries marked, and removes a device keeping its remark', async () => {
    setDeviceRemark('d1', 'Lab machine');
    const view = await openPanel('d1');
    await view.section('logs');
    expect(view.container.textContent).toContain('Press Refresh');
    await clickSettled(view.button('Refresh'));
    expect(view.api.devicesAccessLogs).toHaveBeenCalledWith('sid', 'd1', 20);
    expect(view.container.querySelector('.device-log-action.bad')!.textContent).toBe('connect');
    expect(view.container.textContent).toContain(' · 1.2.3.4');
    await clickSettled(view.button('Remove'));
    expect(view.api.devicesRevoke).toHaveBeenCalledWith('sid', 'd1');
    expect(view.onClose).toHaveBeenCalled();
    expect(getDeviceRemarks().d1).toBe('Lab machine');
  });

  it('this machine, no longer known to the service, is not shown online, listed or not', async () => {
    const forgotten = { registered: true, running: true, device_id: 'd1', last_error: '{"error":"device_credential_invalid","message":"设备凭据无效"}' };
    for (const id of ['d1', '__self__']) {
      const view = await openPanel(id);
      const listed = id === 'd1' ? [{ ...PC, online: true }] : [PC2];
      vi.mocked(view.api.devicesStatus).mockResolvedValue(forgotten as never);
      vi.mocked(view.api.devicesList).mockResolvedValue({ devices: listed } as never);
      await act(() => view.store.getState().refresh('sid'));
      const head = view.container.querySelector('.device-panel-head')!;
      expect(head.querySelector('.dot')?.className).toBe('dot');
      expect(head.textContent).not.toContain('Online');
      expect(view.container.textContent).toContain('The device service no longer knows this computer');
      if (id === '__self__') expect(head.textContent).toContain('Not known to the device service');
    }
  });

  it('gives a phone its notice, the channel hints and two sections', async () => {
    const view = await openPanel('p1');
    const tabs = [...view.container.querySelectorAll('[role="tab"]')].map((tab) => tab.getAttribute('data-section'));
    expect(tabs).toEqual(['connect', 'device']);
    expect(view.container.textContent).toContain('This is a phone');
    expect(view.container.textContent).toContain('Remote control is off on this device. Turn it on in that phone\'s own device panel.');
    expect(view.container.querySelector('input[name="device-conn-mode"]')).toBeNull();
    expect(view.button('Connect (Zembrik channel)').disabled).toBe(true);
  });

  it('leads from "Remote control is off" to the section with its switch', async () => {
    const view = await openPanel('d4');
    await clickSettled(view.button('Turn it on'));
    expect(view.container.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('data-section')).toBe('security');
    const policy = view.container.querySelector<HTMLButtonElement>('[data-box="policy"] [data-action="policy"]');
    expect(policy).not.toBeNull();
    await clickSettled(policy!);
    expect(view.api.devicesSetPolicy).toHaveBeenCalledWith('sid', 'd4', true, null, null);
  });

  it('goes back to the relay mode when a Windows device reaches the relay, until a mode is picked', async () => {
    const view = await openPanel('d3');
    const mode = () => view.container.querySelector<HTMLInputElement>('input[name="device-conn-mode"]:checked')!.value;
    expect(mode()).toBe('relay');
    await clickSettled(view.container.querySelector<HTMLInputElement>('input[value="direct"]')!);
    expect(mode()).toBe('direct');
    await act(async () => view.store.setState({ relayOnline: { d1: true, d3: true } }));
    expect(mode()).toBe('direct');
    view.show('d1');
    expect(mode()).toBe('relay');
  });

  it('opens a device without Remote Desktop on the built-in channel, also once it reaches the relay', async () => {
    const view = await openPanel('d2');
    const mode = () => view.container.querySelector<HTMLInputElement>('input[name="device-conn-mode"]:checked')!.value;
    expect(mode()).toBe('guest');
    expect(view.button('Connect (Zembrik channel)')).toBeDefined();
    await act(async () => view.store.setState({ relayOnline: { d1: true, d2: true } }));
    expect(mode()).toBe('guest');
  });

  it("says when the service caps the chosen quality below the user's choice", async () => {
    const desk = { id: 't1', shellType: 'desk', deskDeviceId: 'd2', deskQCap: 2 } as unknown as TabConfig;
    const view = await openPanel('d2', [desk]);
    const select = view.container.querySelector<HTMLSelectElement>('select')!;
    const hint = () => view.container.querySelector('[data-hint="quality-cap"]')?.textContent ?? null;
    await act(async () => {
      select.value = '3';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(hint()).toBe('The service caps this device at Balanced: Sharp first is not in force.');
    await act(async () => {
      select.value = '2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(hint()).toBeNull();
  });

  it('asks for the security password in password mode before any remote-desktop request', async () => {
    localStorage.setItem('zembrik.devices.requirePasswordForSelf', '1');
    const view = await openPanel('d1');
    await clickSettled(view.container.querySelector<HTMLInputElement>('input[value="guest"]')!);
    await clickSettled(view.button('Connect (Zembrik channel)'));
    expect(view.notice()).toBe("Enter the remote machine's security password");
    expect(view.api.devicesAuthorize).not.toHaveBeenCalled();
    expect(view.api.appLog).toHaveBeenCalledWith('warn', '[desk] 未发起：未填安全密码 device=d1');
  });

  it('reports a Windows-only step refused here with the platform\'s text', async () => {
    const view = await openPanel('d1');
    const status = { registered: true, running: true, device_id: 'd1', name: 'lab', auto_enroll: true, relay_ready: true, last_heartbeat_at: '', last_error: '', lan_ip: '' };
    await act(async () => view.store.setState({ status }));
    await view.section('security');
    const setup = 'Setup failed. Make sure you have administrator rights on this machine and try again.';
    await clickSettled(view.button('Set up Remote Desktop on this computer'));
    expect(view.notice()).toBe(`${setup}：远程桌面未开成: not supported on this platform`);
    await act(async () => view.store.setState({ devices: [{ ...PC, win_cred_set: true }, PC2, PC3, PHONE] }));
    await clickSettled(view.button('Remove the remote-access account'));
    expect(view.notice()).toBe('Could not delete the dedicated account. Make sure you have administrator rights on this machine.：not supported on this platform');
  });
});
