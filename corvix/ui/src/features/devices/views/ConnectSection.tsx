// The connect section of another device: RDP through the relay or at a typed
// address with the Windows account to sign in with, or the system's own
// remote-desktop channel (the only way for phones).
import { useEffect, useRef, useState } from 'react';
import type { CorvixApi } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { connectDesk } from '../logic/deskConnect';
import { deskQuality, type DeskSession, type DeskTabStore } from '../logic/deskTabs';
import type { DeviceRecord } from '../logic/deviceDisplay';
import { deviceNotice } from '../logic/deviceErrors';
import { connectRdp, winCredRequest, type RdpConnectApi } from '../logic/rdpConnect';
import { digitsOnly, directAddressFor, managedUserFor, rememberDirectAddress } from '../logic/rdpMemories';
import type { DeviceNotice } from '../logic/deviceErrors';
import type { DeskConnectApi } from '../logic/deskConnect';
import { bindTabTunnel, closeTabTunnel } from '../store/devicesStore';
import { deskTabsForDevice } from '../../workspace';

type Mode = 'relay' | 'direct' | 'guest';
const QUALITY_NAMES: Record<number, string> = { 1: 'devices.desk.qualitySmooth', 2: 'devices.desk.qualityBalanced', 3: 'devices.desk.qualitySharp' };

/** Remote Desktop (RDP) is a Windows device's own; every other device is reached through the built-in channel. */
function offersRdp(device: DeviceRecord, isPhone: boolean): boolean {
  return !isPhone && (device.platform ?? '').toLowerCase() === 'windows';
}
const QUALITY_KEY = 'zembrik.desk.quality';

export type ConnectApi = DeskConnectApi & RdpConnectApi & Pick<CorvixApi, 'devicesCloseTunnel' | 'devicesSetWinCred'>;

export interface ConnectSectionProps {
  sid: string | null;
  device: DeviceRecord;
  name: string;
  isPhone: boolean;
  relayUp: boolean;
  ownerMode: boolean;
  busy: boolean;
  api: ConnectApi;
  tabs(): DeskTabStore;
  act(work: () => Promise<void>, fallbackKey: string, clear?: boolean): Promise<void>;
  setNotice(notice: DeviceNotice | null): void;
  refresh(): Promise<void>;
  alive(): boolean;
  /** Opens the desk tab of the session; answers the tab's id. */
  openDesk(session: DeskSession): string | void;
  connecting: boolean;
  setConnecting(connecting: boolean): void;
  showForcePrompt(show: boolean): void;
  registerForce(connect: (force: boolean) => void): void;
  /** Shows the section with the remote-control switch; null where this panel has none (a phone's is on the phone). */
  goToDevice: (() => void) | null;
  onClose(): void;
}

export function ConnectSection(props: ConnectSectionProps) {
  const { sid, device, name, isPhone, relayUp, ownerMode, busy, api, setNotice, connecting, setConnecting } = props;
  const { t } = useTranslation();
  const rdpFirst = offersRdp(device, isPhone);
  const [mode, setMode] = useState<Mode>(rdpFirst ? 'relay' : 'guest');
  const picked = useRef(false);
  const [host, setHost] = useState(() => directAddressFor(device.id).host);
  const [port, setPort] = useState(() => directAddressFor(device.id).port);
  const [user, setUser] = useState('');
  const [password, setPassword] = useState('');
  const [gate, setGate] = useState('');
  const [totp, setTotp] = useState('');
  const [quality, setQuality] = useState(deskQuality);
  // The quality the service capped this device's last session at (the desk tab keeps it).
  const capOf = () => {
    const kept = deskTabsForDevice(props.tabs().tabs, device.id)
      .map((tab) => (tab as { deskQCap?: number }).deskQCap)
      .find((value) => typeof value === 'number' && value >= 1 && value <= 3);
    return kept ?? null;
  };
  const cap = capOf();
  const [managedUser, setManagedUser] = useState(() => managedUserFor(device.id));
  const gated = Boolean(device.control_password_set);
  const stored = Boolean(device.win_cred_set);
  const controllable = Boolean(device.control_enabled);
  const log = (level: string, message: string) => void Promise.resolve(api.appLog(level, `[desk] ${message}`)).catch(() => {});

  useEffect(() => {
    if (relayUp && !picked.current && rdpFirst) setMode('relay');
  }, [relayUp, rdpFirst]);

  const pick = (next: Mode) => {
    picked.current = true;
    setMode(next);
  };
  const editDirect = (nextHost: string, nextPort: string) => {
    setHost(nextHost);
    setPort(nextPort);
    rememberDirectAddress(device.id, nextHost, nextPort);
  };

  const saveCredential = () => props.act(async () => {
    if (!sid) return;
    const request = winCredRequest({ user, password, gateNeeded: !ownerMode && gated, gate,
      missingKeys: { credential: 'devices.rdp.credentialRequired', gate: 'devices.rdp.gateRequired' } });
    if ('error' in request) return setNotice({ kind: 'error', key: request.error });
    await api.devicesSetWinCred(sid, device.id, request.password, request.winUser, request.winPassword, false, request.authMode);
    setPassword('');
    setGate('');
    await props.refresh();
    setNotice({ kind: 'success', key: 'devices.rdp.credSaved' });
  }, 'devices.err.actionFailed');

  const connectByRdp = () => {
    if (!sid || busy || mode === 'guest') return;
    return props.act(async () => {
      const tunnels = { close: (tabId: string) => closeTabTunnel(api, tabId), bind: bindTabTunnel };
      const outcome = await connectRdp(api, props.tabs(), tunnels, {
        sid, device, displayName: name, mode, ownerMode, relayUp, host, port, user, password, gatePassword: gate, totp,
        recentGroupName: t('groups.recentConnections'),
      });
      if (!props.alive()) return;
      if (outcome.kind === 'error') return setNotice({ kind: 'error', key: outcome.key });
      if (outcome.managedUser !== null) setManagedUser(outcome.managedUser);
      setPassword('');
      setGate('');
      setTotp('');
      props.onClose();
    }, 'devices.err.authFailed', true);
  };

  const connectByDesk = async (force: boolean) => {
    log('info', `点击连接 device=${device.id || '-'} control_enabled=${controllable} force=${force}`);
    props.showForcePrompt(false);
    if (!sid || connecting) {
      log('warn', `未发起：缺前置条件 device=true session=${Boolean(sid)} busy=${connecting}`);
      return;
    }
    if (!controllable) {
      log('warn', `未发起：设备未开放控制 device=${device.id}`);
      return setNotice({ kind: 'error', key: 'devices.desk.notControllable' });
    }
    if (!relayUp) {
      log('warn', `未发起：对方未连到中继 device=${device.id}`);
      return setNotice({ kind: 'error', key: 'devices.desk.offlineHint' });
    }
    const withPassword = !ownerMode && gated;
    if (withPassword && gate === '') {
      log('warn', `未发起：未填安全密码 device=${device.id}`);
      return setNotice({ kind: 'error', key: 'devices.rdp.gateRequired' });
    }
    setNotice(null);
    setConnecting(true);
    try {
      const outcome = await connectDesk(api, { sid, deviceId: device.id, mode: withPassword ? 'password' : 'owner', password: gate, totp, force, phone: isPhone });
      if (!props.alive()) return;
      if (outcome.kind === 'error') setNotice({ kind: 'error', key: outcome.key });
      else if (outcome.kind === 'not-ready') {
        if (outcome.offerForce) props.showForcePrompt(true);
        setNotice(outcome.reason ? { kind: 'error', text: outcome.reason } : { kind: 'error', key: 'devices.desk.notReady' });
      } else {
        log('info', `对方已出图，建/复用 desk 标签 room=${outcome.room} quality=${quality}`);
        if (outcome.qcap >= 1 && outcome.qcap < quality) {
          log('warn', `服务端把画质封顶到 ${outcome.qcap}（所选 ${quality}）room=${outcome.room}`);
        }
        const tabId = props.openDesk({ deviceId: device.id, name: name || 'Zembrik桌面', room: outcome.room, relay: outcome.relay, relayWss: outcome.relayWss, token: outcome.token, qcap: outcome.qcap });
        log('info', `desk 标签已就绪 tab=${tabId ?? '-'} room=${outcome.room} quality=${quality}`);
        setGate('');
        setTotp('');
        props.onClose();
      }
    } catch (error) {
      log('error', `连接异常 device=${device.id} err=${String(error)}`);
      if (props.alive()) setNotice(deviceNotice(error, 'devices.err.authFailed'));
    } finally {
      if (props.alive()) setConnecting(false);
    }
  };
  props.registerForce((force) => void connectByDesk(force));

  const offlineDesk = !relayUp && <div className="device-error">{t('devices.desk.offlineHint')}</div>;
  const disabledBox = !controllable && (
    <div className="device-error" data-box="control-off">
      {t('devices.auth.disabledHint')}{' '}
      {props.goToDevice ? <button onClick={props.goToDevice}>{t('devices.auth.goEnable')}</button> : t('devices.auth.enableOnPhone')}
    </div>
  );
  const deskButton = (
    <button title={t('devices.desk.buttonHint')} disabled={connecting || !controllable || !relayUp} onClick={() => void connectByDesk(false)}>
      {connecting ? t('devices.desk.connecting') : t('devices.desk.connect')}
    </button>
  );
  const gateFields = gated && (
    <label className="device-field" title={t('devices.rdp.gateHint')}>
      {t('devices.rdp.gate')}
      <input type="password" value={gate} placeholder={t('devices.auth.passwordPlaceholder')} onChange={(e) => setGate(e.target.value)} />
      <input value={totp} placeholder={t('devices.auth.totpPlaceholder')} onChange={(e) => setTotp(e.target.value)} />
    </label>
  );

  if (isPhone) {
    return (
      <div className="device-box" data-box="connect">
        <strong>{t('devices.actions.remoteDesktop')}</strong>
        <div className="device-hint">{t('devices.phone.connectHint')}</div>
        <div className="device-hint">{t('devices.phone.keyHint')}</div>
        {offlineDesk}
        {disabledBox}
        {gateFields}
        {deskButton}
      </div>
    );
  }

  const rdp = mode !== 'guest';
  const typedUser = user.trim();
  const note = typedUser !== '' && password !== '' ? t('devices.rdp.credTypedNotice', { user: typedUser })
    : typedUser !== '' || password !== '' ? t('devices.rdp.credPartialNotice')
      : stored ? (managedUser ? t('devices.rdp.credManagedNoticeKnown', { user: managedUser }) : t('devices.rdp.credManagedNotice'))
        : t('devices.rdp.ownCredentialHint');
  const modes: [Mode, string, string][] = [
    ['relay', 'devices.rdp.modeRelay', 'devices.rdp.modeRelayHint'],
    ['direct', 'devices.rdp.modeDirect', 'devices.rdp.modeDirectHint'],
    ['guest', 'devices.desk.modeGuest', 'devices.desk.modeGuestHint'],
  ];
  return (
    <div className="device-box" data-box="connect">
      <strong>{t('devices.actions.remoteDesktop')}</strong>
      <div className="device-modes" role="radiogroup">
        {modes.map(([id, label, hint]) => (
          <label key={id} title={t(hint)}>
            <input type="radio" name="device-conn-mode" value={id} checked={mode === id} onChange={() => pick(id)} /> {t(label)}
          </label>
        ))}
      </div>
      <div className="device-hint">{t(modes.find(([id]) => id === mode)![2])}</div>
      {mode === 'direct' && (
        <label className="device-field">
          {t('devices.rdp.host')}
          <input name="rdp-host" value={host} placeholder={t('devices.rdp.hostPlaceholder')} onChange={(e) => editDirect(e.target.value, port)} />
          <input name="rdp-port" value={port} placeholder="3389" inputMode="numeric" onChange={(e) => editDirect(host, digitsOnly(e.target.value))} />
        </label>
      )}
      {rdp && (
        <>
          <label className="device-field" title={t(stored ? 'devices.wincred.managedStatus' : 'devices.rdp.windowsAccountHint')}>
            {t('devices.rdp.windowsAccount')}
            <input name="rdp-user" value={user} placeholder={t(stored ? 'devices.wincred.placeholderFilled' : 'devices.rdp.userPlaceholder')} onChange={(e) => setUser(e.target.value)} />
            <input name="rdp-password" type="password" value={password} placeholder={t(stored ? 'devices.wincred.placeholderFilled' : 'devices.rdp.passwordPlaceholder')}
              onChange={(e) => setPassword(e.target.value)} />
            <button title={t('devices.rdp.credSaveHint')} disabled={busy || typedUser === '' || password === ''} onClick={() => void saveCredential()}>
              {t('devices.rdp.credSave')}
            </button>
          </label>
          <div className="device-hint" data-note="credential">{note}</div>
          {stored && <div className="device-hint">{t('devices.wincred.placeholderFilledHint')}</div>}
        </>
      )}
      {gateFields}
      {mode === 'guest' && (
        <label className="device-field" title={t('devices.desk.qualityHint')}>
          {t('devices.desk.quality')}
          <select value={quality} disabled={connecting || !controllable || !relayUp}
            onChange={(e) => {
              const next = Number(e.target.value);
              setQuality(next);
              try {
                localStorage.setItem(QUALITY_KEY, String(next));
              } catch {
                // the choice holds for this panel only
              }
            }}>
            <option value={1}>{t('devices.desk.qualitySmooth')}</option>
            <option value={2}>{t('devices.desk.qualityBalanced')}</option>
            <option value={3}>{t('devices.desk.qualitySharp')}</option>
          </select>
        </label>
      )}
      {mode === 'guest' && cap !== null && quality > cap && (
        <div className="device-hint" data-hint="quality-cap">
          {t('devices.desk.qualityCapped', { quality: t(QUALITY_NAMES[cap]), chosen: t(QUALITY_NAMES[quality]) })}
        </div>
      )}
      {mode === 'relay' && !relayUp && <div className="device-error">{t('devices.rdp.relayOfflineHint')}</div>}
      {mode === 'direct' && <div className="device-hint">{t('devices.rdp.directWarn')}</div>}
      {mode === 'guest' && offlineDesk}
      {rdp && !gated && <div className="device-hint">{t('devices.rdp.noGateHint')}</div>}
      {disabledBox}
      {mode === 'guest' ? deskButton : (
        <button title={t(mode === 'relay' ? 'devices.rdp.relayButtonHint' : 'devices.rdp.directButtonHint')}
          disabled={busy || !controllable || (mode === 'relay' && !relayUp)} onClick={() => void connectByRdp()}>
          {t('devices.rdp.connect')}
        </button>
      )}
    </div>
  );
}
