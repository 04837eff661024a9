// The detail pane of one device: this machine's registration, hosting and
// unattended access, or another device's state, the remote-desktop connection
// and its removal.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { connectDesk, type DeskConnectApi } from '../logic/deskConnect';
import { deviceDisplayName, formatAge, isAndroidDevice, platformLabel } from '../logic/deviceDisplay';
import { deviceNotice, noticeText } from '../logic/deviceErrors';
import { getDeviceRemarks } from '../logic/devicePrefs';
import type { DevicesStore } from '../store/devicesStore';
import { SELF_ID } from './DevicesSidebar';

export const HOSTING_POLL_MS = 3000;

export interface PanelApi extends DeskConnectApi {
  devicesRegister(sid: string, name: string): Promise<unknown>;
  devicesUnregister(sid: string): Promise<unknown>;
  devicesRevoke(sid: string, deviceId: string): Promise<unknown>;
  devicesDeskCurrent(): Promise<unknown>;
  devicesDeskStop(): Promise<unknown>;
  winUnattendedStatus(): Promise<unknown>;
  winUnattendedSetEnabled(enabled: boolean): Promise<unknown>;
  winElevationStatus(): Promise<unknown>;
}

interface Unattended { enabled: boolean; done: boolean; last_error: string }

export interface DevicePanelProps {
  deviceId: string;
  sid: string | null;
  store: DevicesStore;
  api: PanelApi;
  onClose(): void;
  openDesk(session: { deviceId: string; name: string; room: string; relay: string; relayWss: string; token: string; qcap: number }): void;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
}

export function DevicePanel({ deviceId, sid, store, api, onClose, openDesk, confirm }: DevicePanelProps) {
  const { t } = useTranslation();
  const { devices, status, relayOnline, notice } = useStore(store);
  const device = devices.find((d) => d.id === deviceId);
  const isSelf = deviceId === SELF_ID || (status?.device_id !== undefined && status.device_id !== '' && status.device_id === deviceId);
  const relayUp = isSelf ? Boolean(status?.relay_ready) : relayOnline[deviceId] === true;
  const remark = getDeviceRemarks()[deviceId];
  const name = deviceDisplayName(device?.name, remark);
  const [busy, setBusy] = useState(false);
  const [selfName, setSelfName] = useState('');
  const [room, setRoom] = useState('');
  const [unattended, setUnattended] = useState<Unattended | null>(null);
  const [elevated, setElevated] = useState<boolean | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [forcePrompt, setForcePrompt] = useState(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  const setNotice = store.getState().setNotice;

  useEffect(() => {
    setSelfName('');
    setForcePrompt(false);
    setRoom('');
  }, [deviceId]);

  useEffect(() => {
    if (!isSelf) return;
    const poll = () =>
      api.devicesDeskCurrent().then((answer) => alive.current && setRoom(String((answer as { room?: unknown })?.room ?? '')), () => {});
    poll();
    const timer = setInterval(poll, HOSTING_POLL_MS);
    api.winUnattendedStatus().then((s) => alive.current && setUnattended(s as Unattended), () => {});
    api.winElevationStatus().then((s) => alive.current && setElevated(Boolean((s as { elevated?: unknown })?.elevated)), () => {});
    return () => clearInterval(timer);
  }, [isSelf, api]);

  const act = async (work: () => Promise<void>, fallbackKey: string, clear = false) => {
    if (busy) return;
    if (clear) setNotice(null);
    setBusy(true);
    try {
      await work();
    } catch (error) {
      if (alive.current) setNotice(deviceNotice(error, fallbackKey));
    } finally {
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
    const next = (await api.winUnattendedSetEnabled(!(unattended?.enabled ?? true))) as Unattended;
    setUnattended(next);
  }, 'devices.unattended.toggleFailed');
  const stopSharing = () => act(async () => {
    await api.devicesDeskStop();
    setRoom('');
  }, 'devices.err.authFailed');

  const connect = async (force: boolean) => {
    void api.appLog('info', `[desk] 点击连接 device=${deviceId || '-'} control_enabled=${Boolean(device?.control_enabled)} force=${force}`);
    setForcePrompt(false);
    if (!device || !sid || connecting) return;
    if (!device.control_enabled) return setNotice({ kind: 'error', key: 'devices.desk.notControllable' });
    if (!relayUp) return setNotice({ kind: 'error', key: 'devices.desk.offlineHint' });
    setNotice(null);
    setConnecting(true);
    try {
      const outcome = await connectDesk(api, { sid, deviceId, mode: 'owner', password: '', totp: '', force, phone: isAndroidDevice(device.platform) });
      if (!alive.current) return;
      if (outcome.kind === 'error') setNotice({ kind: 'error', key: outcome.key });
      else if (outcome.kind === 'not-ready') {
        if (outcome.offerForce) setForcePrompt(true);
        setNotice(outcome.reason ? { kind: 'error', text: outcome.reason } : { kind: 'error', key: 'devices.desk.notReady' });
      } else {
        openDesk({ deviceId, name: name || 'Zembrik桌面', room: outcome.room, relay: outcome.relay, relayWss: outcome.relayWss, token: outcome.token, qcap: outcome.qcap });
        onClose();
      }
    } catch (error) {
      void api.appLog('error', `[desk] 连接异常 device=${deviceId} err=${String(error)}`);
      if (alive.current) setNotice(deviceNotice(error, 'devices.err.authFailed'));
    } finally {
      if (alive.current) setConnecting(false);
    }
  };

  const notices = notice && (
    <div className={`device-notice ${notice.kind}`}>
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
      <button className="device-panel-x" aria-label={t('common.close')} onClick={onClose}>✕</button>
    </div>
  );

  if (isSelf && !device) {
    const state = status?.registered ? (status.running ? 'devices.self.running' : 'devices.self.stopped') : 'devices.self.unregistered';
    return (
      <section className="device-panel" data-view="device-panel" data-device={SELF_ID}>
        {header(t('devices.self.title'), t(state), Boolean(status?.running))}
        {notices}
        {status?.last_error && <div className="device-error">{status.last_error}</div>}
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
        {unattendedBox()}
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

  function unattendedBox() {
    if (!unattended) return null;
    return (
      <div className="device-box" data-box="unattended">
        <strong>{t('devices.unattended.title')}</strong>{' '}
        <span className="tag">{t(unattended.done ? 'devices.unattended.ready' : 'devices.unattended.notReady')}</span>
        {elevated === false && <div className="device-hint">{t('devices.unattended.notElevated')}</div>}
        {!unattended.done && unattended.last_error && <div className="device-error">{unattended.last_error}</div>}
        <div className="device-hint">{t('devices.unattended.hint')}</div>
        <button disabled={busy} onClick={() => void toggleUnattended()}>
          {t(unattended.enabled ? 'devices.unattended.disable' : 'devices.unattended.enable')}
        </button>
      </div>
    );
  }

  const sub = [platformLabel(device.platform), device.hostname ?? '', device.online ? t('devices.list.online') : formatAge(device.last_seen_at, t('devices.list.never'))]
    .filter(Boolean).join(' · ');
  return (
    <section className="device-panel" data-view="device-panel" data-device={deviceId}>
      {header(name, sub, Boolean(device.online))}
      {notices}
      {forcePrompt && (
        <div className="device-error" data-box="force">
          <strong>{t('devices.desk.forceReattach')}</strong>
          <div>{t('devices.desk.forceReattachHint')}</div>
          <button disabled={connecting || !relayUp} onClick={() => void connect(true)}>{t('devices.desk.forceReattachAction')}</button>
        </div>
      )}
      {hosting}
      {isSelf ? unattendedBox() : (
        <div className="device-box" data-box="connect">
          <strong>{t('devices.actions.remoteDesktop')}</strong>
          {!relayUp && <div className="device-error">{t('devices.desk.offlineHint')}</div>}
          <button disabled={connecting || !device.control_enabled || !relayUp} onClick={() => void connect(false)}>
            {connecting ? t('devices.desk.connecting') : t('devices.desk.connect')}
          </button>
        </div>
      )}
      <div className="device-box">
        <div>{t('devices.detail.deviceId')}: <code>{device.id}</code></div>
        {device.lan_ip && <div>{t('devices.detail.lanIp')}: {device.lan_ip}</div>}
        {device.agent_version && <div>{t('devices.detail.agentVersion')}: {device.agent_version}</div>}
        <div>{t(relayUp ? 'devices.detail.relayYes' : 'devices.detail.relayNo')}</div>
      </div>
      <div className="device-box danger">
        <strong>{t('devices.actions.dangerZone')}</strong>
        <button disabled={busy} onClick={() => void removeDevice()}>{t(isSelf ? 'devices.self.unregister' : 'devices.actions.remove')}</button>
      </div>
    </section>
  );
}
