// The detail pane of one device: a header, the notices and a strip of
// sections (this machine, connect, device, security, logs) whose content
// depends on whether the device is this machine, a phone or another computer.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { errorText, type CorvixApi } from '../../../api';
import type { AutolaunchStatus, UnattendedState } from '../../../api/commandContract';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { Icon } from '../../../components/Icon';
import type { DeskSession, DeskTabStore } from '../logic/deskTabs';
import { deviceDisplayName, formatAge, isAndroidDevice, platformLabel, type DeviceRecord } from '../logic/deviceDisplay';
import { agentErrorNotice, deviceNotice, forgottenByService, noticeText } from '../logic/deviceErrors';
import { getDeviceGroupMap, getDeviceGroups, getDeviceRemarks, PREFS_CHANGED_EVENT } from '../logic/devicePrefs';
import { initialSection, panelSections, requirePasswordForSelf, type PanelSection } from '../logic/panelRules';
import type { DevicesStore } from '../store/devicesStore';
import { ConnectSection, type ConnectApi } from './ConnectSection';
import { SELF_ID } from './DevicesSidebar';
import { LogsSection } from './LogsSection';
import { PolicyToggle, SecuritySection, type SecurityApi } from './SecuritySection';

export const HOSTING_POLL_MS = 3000;

export type PanelApi = ConnectApi &
  SecurityApi &
  Pick<
    CorvixApi,
    | 'devicesRegister'
    | 'devicesUnregister'
    | 'devicesRevoke'
    | 'devicesDeskCurrent'
    | 'devicesDeskStop'
    | 'winUnattendedStatus'
    | 'winUnattendedSetEnabled'
    | 'winElevationStatus'
    | 'winRequestElevation'
    | 'autolaunchStatus'
    | 'autolaunchSet'
  >;

export interface DevicePanelProps {
  deviceId: string;
  sid: string | null;
  store: DevicesStore;
  api: PanelApi;
  onClose(): void;
  openDesk(session: DeskSession): string | void;
  tabs(): DeskTabStore;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
}

function usePrefsSubscription(): void {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(PREFS_CHANGED_EVENT, bump);
    return () => window.removeEventListener(PREFS_CHANGED_EVENT, bump);
  }, []);
}

export function DevicePanel({ deviceId, sid, store, api, onClose, openDesk, tabs, confirm }: DevicePanelProps) {
  const { t } = useTranslation();
  const { devices, status, relayOnline, notice } = useStore(store);
  const device = devices.find((d) => d.id === deviceId);
  const isSelf = deviceId === SELF_ID || (status?.device_id !== undefined && status.device_id !== '' && status.device_id === deviceId);
  const isPhone = isAndroidDevice(device?.platform);
  const relayUp = isSelf ? Boolean(status?.relay_ready) : relayOnline[deviceId] === true;
  // Read again on every change of the preferences.
  usePrefsSubscription();
  const remark = getDeviceRemarks()[deviceId] ?? '';
  const group = getDeviceGroups().find((g) => g.id === getDeviceGroupMap()[deviceId])?.name ?? '';
  const name = deviceDisplayName(device?.name, remark);
  const ownerMode = !requirePasswordForSelf();
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const [section, setSection] = useState<PanelSection>(() => initialSection(isSelf, isPhone));
  const [selfName, setSelfName] = useState('');
  const [room, setRoom] = useState('');
  const [unattended, setUnattended] = useState<UnattendedState | null>(null);
  const [elevated, setElevated] = useState<boolean | null>(null);
  const [autolaunch, setAutolaunch] = useState<AutolaunchStatus | null>(null);
  const elevationTried = useRef(false);
  const [forcePrompt, setForcePrompt] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const forceConnect = useRef<(force: boolean) => void>(() => {});
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  const isAlive = () => alive.current;
  const setNotice = store.getState().setNotice;

  useEffect(() => {
    setSelfName('');
    setForcePrompt(false);
    setRoom('');
    setSection(initialSection(isSelf, isPhone));
  }, [deviceId, isSelf, isPhone]);

  useEffect(() => {
    if (!isSelf) return;
    const poll = () =>
      api.devicesDeskCurrent().then((answer) => alive.current && setRoom(String(answer?.room ?? '')), () => {});
    poll();
    const timer = setInterval(poll, HOSTING_POLL_MS);
    api.winUnattendedStatus().then((s) => alive.current && setUnattended(s), () => {});
    api.winElevationStatus().then((s) => alive.current && setElevated(Boolean(s?.elevated)), () => {});
    api.autolaunchStatus().then((s) => alive.current && setAutolaunch(s), () => {});
    return () => clearInterval(timer);
  }, [isSelf, api]);

  const act = async (work: () => Promise<void>, fallbackKey: string, clear = false) => {
    if (busyNow.current) return;
    busyNow.current = true;
    if (clear) setNotice(null);
    setBusy(true);
    try {
      await work();
    } catch (error) {
      if (alive.current) setNotice(deviceNotice(error, fallbackKey));
    } finally {
      busyNow.current = false;
      if (alive.current) setBusy(false);
    }
  };
  const refresh = () => store.getState().refresh(sid);

  const register = () => act(async () => {
    if (!sid) return;
    await api.devicesRegister(sid, selfName.trim());
    setSelfName('');
    await refresh();
    setNotice({ kind: 'success', key: 'devices.self.registered' });
  }, 'devices.err.registerFailed', true);
  const unregister = () => act(async () => {
    if (!sid) return;
    await api.devicesUnregister(sid);
    await refresh();
    setNotice({ kind: 'success', key: 'devices.self.unregistered' });
  }, 'devices.err.unregisterFailed', true);
  const removeDevice = () => act(async () => {
    if (!sid) return;
    const ok = await confirm(
      t(isSelf ? 'devices.self.unregisterConfirmTitle' : 'devices.actions.removeConfirmTitle'),
      t(isSelf ? 'devices.self.unregisterConfirm' : 'devices.actions.removeConfirm', { name: name || deviceId }),
      t(isSelf ? 'devices.self.unregister' : 'devices.actions.remove'),
    );
    if (!ok) return;
    if (isSelf) await api.devicesUnregister(sid);
    else await api.devicesRevoke(sid, deviceId);
    await refresh();
    setNotice({ kind: 'success', key: 'devices.actions.removed' });
    onClose();
  }, 'devices.err.actionFailed');
  const toggleUnattended = () => act(async () => {
    const next = await api.winUnattendedSetEnabled(!(unattended?.enabled ?? true));
    if (alive.current) setUnattended(next);
  }, 'devices.unattended.toggleFailed');
  const elevate = () => act(async () => {
    await api.winRequestElevation(elevationTried.current);
    elevationTried.current = true;
  }, 'devices.unattended.elevateFailed');
  const toggleAutolaunch = () => act(async () => {
    try {
      await api.autolaunchSet(!(autolaunch?.installed ?? false));
      const next = await api.autolaunchStatus();
      if (alive.current) setAutolaunch(next);
    } catch (error) {
      if (alive.current) setNotice({ kind: 'error', text: t('devices.autolaunch.toggleFailed', { reason: errorText(error, String(error)) }) });
    }
  }, 'devices.err.actionFailed');
  const stopSharing = () => act(async () => {
    await api.devicesDeskStop();
    setRoom('');
  }, 'devices.err.authFailed');
  const loadLogs = async (): Promise<unknown[] | null> => {
    let entries: unknown[] | null = null;
    await act(async () => {
      entries = await store.getState().loadLogs(sid, deviceId);
    }, 'devices.err.loadFailed');
    return alive.current ? entries : null;
  };

  const notices = notice && (
    <div className={`device-notice ${notice.kind}`} data-notice={notice.kind}>
      {noticeText(notice, t)}
      <button aria-label={t('common.close')} onClick={() => setNotice(null)}>×</button>
    </div>
  );
  const hosting = isSelf && room !== '' && (
    <div className="device-box" data-box="hosting">
      <strong>{t('devices.desk.sharing')}</strong>
      <div>{t('devices.desk.sharingHint')}</div>
      <div>{t('devices.desk.room')}: <code>{room}</code></div>
      <button disabled={busy} onClick={() => void stopSharing()}>{t('devices.desk.stop')}</button>
    </div>
  );
  const header = (title: string, sub: string, on: boolean) => (
    <div className="device-panel-head">
      <button title={t('devices.detail.back')} onClick={onClose}>←</button>
      <span className={on ? 'dot on' : 'dot'} />
      <h3>{title}</h3>
      <span className="device-sub">{sub}</span>
      <button className="device-panel-x" aria-label={t('common.close')} onClick={onClose}><Icon name="close" /></button>
    </div>
  );
  const agentError = status?.last_error ? noticeText(agentErrorNotice(status.last_error), t) : '';
  const forgotten = forgottenByService(status);
  const selfState = !status?.registered
    ? 'devices.self.unregistered'
    : forgotten
      ? 'devices.self.forgotten'
      : status.running
        ? 'devices.self.running'
        : 'devices.self.stopped';

  if (isSelf && !device) {
    return (
      <section className="device-panel" data-view="device-panel" data-device={SELF_ID}>
        {header(t('devices.self.title'), t(selfState), Boolean(status?.running) && !forgotten)}
        {notices}
        {agentError && <div className="device-error" title={status?.last_error}>{agentError}</div>}
        {hosting}
        {status?.registered ? (
          <div className="device-box">
            <div>{t('devices.detail.deviceId')}: <code>{status.device_id}</code></div>
            <div>{t(status.relay_ready ? 'devices.detail.relayYes' : 'devices.detail.relayNo')}</div>
            <div className="device-hint">{t('devices.self.hostHint')}</div>
            <button disabled={busy} onClick={() => void unregister()}>{t('devices.self.unregister')}</button>
          </div>
        ) : (
          <div className="device-box">
            <input value={selfName} placeholder={t('devices.self.namePlaceholder')} onChange={(e) => setSelfName(e.target.value)}
              onKeyDown={(e) => e.key === 'Enter' && void register()} />
            <button disabled={busy || !sid} onClick={() => void register()}>{t('devices.self.register')}</button>
            <div className="device-hint">{t('devices.self.hostHint')}</div>
          </div>
        )}
      </section>
    );
  }
  if (!device) {
    return (
      <section className="device-panel" data-view="device-panel">
        {header(t('devices.title'), '', false)}
        <div className="device-error">{t('devices.err.deviceNotFound')}</div>
      </section>
    );
  }

  const sections = panelSections({ isSelf, isPhone, device, relayUp, unattendedDone: unattended ? unattended.done : null });
  const shown = sections.some((s) => s.id === section) ? section : sections[0].id;
  const shared = { sid, device, name, relayUp, ownerMode, busy, act, setNotice, refresh, alive: isAlive };
  const dangerZone = (
    <div className="device-box danger" data-box="danger">
      <strong>{t('devices.actions.dangerZone')}</strong>
      <button disabled={busy} onClick={() => void removeDevice()}>{t(isSelf ? 'devices.self.unregister' : 'devices.actions.remove')}</button>
    </div>
  );
  const sub = [platformLabel(device.platform), device.hostname ?? '', device.online ? t('devices.list.online') : formatAge(device.last_seen_at, t('devices.list.never'))]
    .filter(Boolean).join(' · ');

  return (
    <section className="device-panel" data-view="device-panel" data-device={deviceId} data-section={shown}>
      {header(name, sub, Boolean(device.online))}
      {isPhone && (
        <div className="device-box" data-box="phone-notice">
          <strong>{t('devices.phone.noticeTitle')}</strong>
          <div className="device-hint">{t('devices.phone.noticeBody')}</div>
        </div>
      )}
      {notices}
      {forcePrompt && (
        <div className="device-error" data-box="force">
          <strong>{t('devices.desk.forceReattach')}</strong>
          <div>{t('devices.desk.forceReattachHint')}</div>
          <button disabled={connecting || !relayUp} onClick={() => forceConnect.current(true)}>{t('devices.desk.forceReattachAction')}</button>
        </div>
      )}
      {hosting}
      {sections.length > 1 && (
        <div className="device-tabs" role="tablist" aria-label={t('devices.tabs.aria')}>
          {sections.map((s) => (
            <button key={s.id} role="tab" aria-selected={s.id === shown} data-section={s.id} onClick={() => setSection(s.id)}>
              {t(`devices.tabs.${s.id}`)}
              {s.attention && <span className="device-attention" title={t(s.attention)} />}
            </button>
          ))}
        </div>
      )}
      {shown === 'local' && (
        <>
          <div className="device-box" data-box="this-computer">
            <strong>{t('devices.self.title')}</strong>
            <div>{t('devices.detail.deviceId')}: <code>{device.id}</code></div>
            <div>{t(selfState)}</div>
            {agentError && <div className="device-error" title={status?.last_error}>{agentError}</div>}
            <div className="device-hint">{t('devices.self.hostHint')}</div>
          </div>
          {unattended && (
            <div className="device-box" data-box="unattended">
              <strong>{t('devices.unattended.title')}</strong>{' '}
              <span className="tag">{t(unattended.done ? 'devices.unattended.ready' : 'devices.unattended.notReady')}</span>
              {elevated === false && <div className="device-hint">{t('devices.unattended.notElevated')}</div>}
              {!unattended.done && unattended.last_error && <div className="device-error">{unattended.last_error}</div>}
              <div className="device-hint">{t('devices.unattended.hint')}</div>
              <div className="device-row-buttons">
                {elevated === false && <button disabled={busy} onClick={() => void elevate()}>{t('devices.unattended.elevate')}</button>}
                <button disabled={busy} onClick={() => void toggleUnattended()}>
                  {t(unattended.enabled ? 'devices.unattended.disable' : 'devices.unattended.enable')}
                </button>
              </div>
            </div>
          )}
          {autolaunch?.supported && (
            <div className="device-box" data-box="autolaunch">
              <strong>{t('devices.autolaunch.title')}</strong>{' '}
              <span className="tag">{t(autolaunch.installed ? 'devices.autolaunch.installed' : 'devices.autolaunch.notInstalled')}</span>
              <div className="device-hint">{t('devices.autolaunch.hint')}</div>
              <button disabled={busy} onClick={() => void toggleAutolaunch()}>
                {t(autolaunch.installed ? 'devices.autolaunch.disable' : 'devices.autolaunch.enable')}
              </button>
            </div>
          )}
          <button disabled={busy} onClick={() => void unregister()}>{t('devices.self.unregister')}</button>
        </>
      )}
      {shown === 'connect' && (
        <ConnectSection key={deviceId} {...shared} isPhone={isPhone} api={api} tabs={tabs} openDesk={openDesk} onClose={onClose}
          connecting={connecting} setConnecting={setConnecting}
          showForcePrompt={setForcePrompt} registerForce={(connect) => (forceConnect.current = connect)} goToDevice={isPhone ? null : () => setSection('security')} />
      )}
      {shown === 'device' && (
        <>
          <DeviceFacts device={device} name={name} remark={remark} group={group} isSelf={isSelf} isPhone={isPhone} relayUp={relayUp} />
          {isPhone && isSelf && (
            <div className="device-box" data-box="phone-control">
              <strong>{t('devices.policy.title')}</strong>
              <PolicyToggle {...shared} api={api} />
              <div className="device-hint">{t('devices.phone.controlHint')}</div>
            </div>
          )}
          {isPhone && dangerZone}
        </>
      )}
      {shown === 'security' && <SecuritySection key={deviceId} {...shared} isSelf={isSelf} api={api} confirm={confirm} />}
      {shown === 'logs' && (
        <>
          <LogsSection key={deviceId} busy={busy} load={loadLogs} />
          {dangerZone}
        </>
      )}
    </section>
  );
}

function DeviceFacts({ device, name, remark, group, isSelf, isPhone, relayUp }: {
  device: DeviceRecord; name: string; remark: string; group: string; isSelf: boolean; isPhone: boolean; relayUp: boolean;
}) {
  const { t } = useTranslation();
  return (
    <div className="device-box" data-box="facts">
      <div>
        <strong>{device.name || name}</strong>{' '}
        {isSelf && <span className="tag">{t('devices.list.thisDevice')}</span>}
        {!isPhone && device.control_enabled && <span className="tag">{t('devices.list.controllable')}</span>}
        {!isPhone && !device.control_password_set && <span className="tag">{t('devices.list.noPassword')}</span>}
        {!isPhone && device.auth_locked && <span className="tag">{t('devices.list.locked')}</span>}
      </div>
      {remark.trim() !== '' && <div>{t('devices.detail.remark')}: {remark}</div>}
      {group !== '' && <div>{t('devices.detail.group')}: {group}</div>}
      <div>{t('devices.detail.deviceId')}: <code>{device.id}</code></div>
      {device.lan_ip && <div>{t('devices.detail.lanIp')}: {device.lan_ip}</div>}
      {device.last_ip && <div>{t('devices.detail.wanIp')}: {device.last_ip}</div>}
      <div>{t(device.online ? 'devices.list.online' : 'devices.list.offline')} · {formatAge(device.last_seen_at, t('devices.list.never'))}</div>
      {!isPhone && <div>{t(relayUp ? 'devices.detail.relayYes' : 'devices.detail.relayNo')}</div>}
      {device.agent_version && <div>{t('devices.detail.agentVersion')}: {device.agent_version}</div>}
    </div>
  );
}
