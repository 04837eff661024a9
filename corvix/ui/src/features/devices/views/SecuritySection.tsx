// The security section of a computer: its security password, remote control
// and credential rotation, two-factor, and the stored Windows credential with
// Remote Desktop set-up (this machine) or the remote Remote Desktop switch.
import { useState } from 'react';
import type { CorvixApi } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { DeviceRecord } from '../logic/deviceDisplay';
import type { DeviceNotice } from '../logic/deviceErrors';
import { passwordError, platformRefusal, remoteBootstrap, totpShownSecret, type RemoteBootstrapApi } from '../logic/panelRules';
import { winCredRequest } from '../logic/rdpConnect';

export type SecurityApi = RemoteBootstrapApi &
  Pick<
    CorvixApi,
    | 'devicesSetPassword'
    | 'devicesSetPolicy'
    | 'devicesRotateCredential'
    | 'devicesTotpInit'
    | 'devicesTotpConfirm'
    | 'devicesTotpRemove'
    | 'devicesSetWinCred'
    | 'winBootstrapRemoteAccess'
    | 'winTeardownRemoteAccess'
  >;

export interface SecuritySectionProps {
  sid: string | null;
  device: DeviceRecord;
  name: string;
  isSelf: boolean;
  relayUp: boolean;
  ownerMode: boolean;
  busy: boolean;
  api: SecurityApi;
  act(work: () => Promise<void>, fallbackKey: string, clear?: boolean): Promise<void>;
  setNotice(notice: DeviceNotice | null): void;
  refresh(): Promise<void>;
  alive(): boolean;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
}

/** The policy switch, shared with a phone's device section. */
export function PolicyToggle({ sid, device, busy, api, act, setNotice, refresh }: Pick<SecuritySectionProps, 'sid' | 'device' | 'busy' | 'api' | 'act' | 'setNotice' | 'refresh'>) {
  const { t } = useTranslation();
  const enabled = Boolean(device.control_enabled);
  const toggle = () => act(async () => {
    if (!sid) return;
    await api.devicesSetPolicy(sid, device.id, !enabled, null, null);
    await refresh();
    setNotice({ kind: 'success', key: enabled ? 'devices.policy.disabledMsg' : 'devices.policy.enabledMsg' });
  }, 'devices.err.actionFailed');
  return (
    <button disabled={busy} data-action="policy" onClick={() => void toggle()}>
      {t(enabled ? 'devices.policy.disable' : 'devices.policy.enable')}
    </button>
  );
}

export function SecuritySection(props: SecuritySectionProps) {
  const { sid, device, name, isSelf, relayUp, ownerMode, busy, api, act, setNotice, refresh } = props;
  const { t } = useTranslation();
  const [newPassword, setNewPassword] = useState('');
  const [repeated, setRepeated] = useState('');
  const [secret, setSecret] = useState('');
  const [code, setCode] = useState('');
  const [winUser, setWinUser] = useState('');
  const [winPassword, setWinPassword] = useState('');
  const [gate, setGate] = useState('');
  const [remoteWorking, setRemoteWorking] = useState(false);
  const gated = Boolean(device.control_password_set);
  const stored = Boolean(device.win_cred_set);
  const done = async (key: string) => {
    await refresh();
    setNotice({ kind: 'success', key });
  };

  const setPassword = () => act(async () => {
    if (!sid) return;
    const refused = passwordError(newPassword, repeated);
    if (refused) return setNotice({ kind: 'error', key: refused });
    await api.devicesSetPassword(sid, device.id, newPassword);
    setNewPassword('');
    setRepeated('');
    await done('devices.password.done');
  }, 'devices.err.actionFailed');
  const rotate = () => act(async () => {
    if (!sid) return;
    await api.devicesRotateCredential(sid, device.id);
    setNotice({ kind: 'success', key: 'devices.actions.rotated' });
  }, 'devices.err.actionFailed');
  const bindTotp = () => act(async () => {
    if (!sid) return;
    const shown = totpShownSecret(await api.devicesTotpInit(sid, device.id));
    if (props.alive()) setSecret(shown);
  }, 'devices.err.actionFailed');
  const confirmTotp = () => act(async () => {
    if (!sid) return;
    await api.devicesTotpConfirm(sid, device.id, secret, code.trim());
    setSecret('');
    setCode('');
    await done('devices.totp.bound');
  }, 'devices.err.actionFailed');
  const unbindTotp = () => act(async () => {
    if (!sid) return;
    await api.devicesTotpRemove(sid, device.id);
    await done('devices.totp.unbound');
  }, 'devices.err.actionFailed');

  // A Windows-only step refused here keeps the platform's own text.
  const windowsStep = (work: () => Promise<void>, fallbackKey: string) => act(async () => {
    try {
      await work();
    } catch (error) {
      const text = platformRefusal(error);
      if (text === null) throw error;
      setNotice({ kind: 'error', key: fallbackKey, text });
    }
  }, fallbackKey);
  const bootstrap = () => windowsStep(async () => {
    const answer = await api.winBootstrapRemoteAccess();
    const refused = platformRefusal(typeof answer?.log === 'string' ? answer.log : '');
    if (refused !== null) setNotice({ kind: 'error', key: 'devices.err.bootstrapFailed', text: refused });
    else setNotice(answer?.listening === false ? { kind: 'error', key: 'devices.bootstrap.notListening' } : { kind: 'success', key: 'devices.bootstrap.done' });
  }, 'devices.err.bootstrapFailed');
  const teardown = () => windowsStep(async () => {
    await api.winTeardownRemoteAccess();
    setNotice({ kind: 'success', key: 'devices.bootstrap.teardownDone' });
  }, 'devices.err.teardownFailed');
  const remoteSwitch = () => act(async () => {
    if (!sid) return;
    setRemoteWorking(true);
    try {
      const outcome = await remoteBootstrap(api, sid, device.id);
      if (!props.alive()) return;
      if (outcome.kind === 'done') await done('devices.autolaunch.remoteDone');
      else if (outcome.kind === 'failed') setNotice({ kind: 'error', key: 'devices.autolaunch.remoteFailed', ...(outcome.log ? { text: outcome.log } : {}) });
      else setNotice({ kind: 'error', key: 'devices.autolaunch.remoteTimeout' });
    } finally {
      if (props.alive()) setRemoteWorking(false);
    }
  }, 'devices.autolaunch.remoteFailed', true);

  const credentialKeys = { credential: 'devices.wincred.credentialRequired', gate: 'devices.wincred.gateRequired' };
  const saveWinCred = () => act(async () => {
    if (!sid) return;
    const request = winCredRequest({ user: winUser, password: winPassword, gateNeeded: !ownerMode, gate, missingKeys: credentialKeys });
    if ('error' in request) return setNotice({ kind: 'error', key: request.error });
    await api.devicesSetWinCred(sid, device.id, request.password, request.winUser, request.winPassword, false, request.authMode);
    setWinUser('');
    setWinPassword('');
    setGate('');
    await done('devices.wincred.saved');
  }, 'devices.err.actionFailed');
  const clearWinCred = () => act(async () => {
    if (!sid) return;
    const ok = await props.confirm(t('devices.wincred.clearConfirmTitle'), t('devices.wincred.clearConfirm', { name: name || device.id }), t('devices.wincred.clear'));
    if (!ok) return;
    if (!ownerMode && gate === '') return setNotice({ kind: 'error', key: 'devices.wincred.gateRequired' });
    await api.devicesSetWinCred(sid, device.id, ownerMode ? '' : gate, null, null, true, ownerMode ? 'owner' : 'password');
    setGate('');
    await done('devices.wincred.cleared');
  }, 'devices.err.actionFailed');

  return (
    <>
      <div className="device-box" data-box="password">
        <strong>{t('devices.password.title')}</strong>{' '}
        <span className="tag">{t(gated ? 'devices.password.set' : 'devices.list.noPassword')}</span>
        <input name="new-password" type="password" value={newPassword} placeholder={t('devices.password.newPlaceholder')} onChange={(e) => setNewPassword(e.target.value)} />
        <input name="repeat-password" type="password" value={repeated} placeholder={t('devices.password.repeatPlaceholder')} onChange={(e) => setRepeated(e.target.value)} />
        <button disabled={busy} onClick={() => void setPassword()}>{t('devices.password.submit')}</button>
        <div className="device-hint">{t('devices.password.hint')}</div>
      </div>
      <div className="device-box" data-box="policy">
        <strong>{t('devices.policy.title')}</strong>{' '}
        <span className="tag">{t(device.control_enabled ? 'devices.list.controllable' : 'devices.policy.off')}</span>
        {device.auth_locked && <span className="tag">{t('devices.list.locked')}</span>}
        <div className="device-row-buttons">
          <PolicyToggle {...props} />
          <button disabled={busy} onClick={() => void rotate()}>{t('devices.actions.rotate')}</button>
        </div>
      </div>
      <div className="device-box" data-box="totp">
        <strong>{t('devices.totp.title')}</strong>{' '}
        <span className="tag">{t(device.totp_set ? 'devices.totp.on' : 'devices.totp.off')}</span>
        {secret === '' ? (
          <button disabled={busy} onClick={() => void bindTotp()}>{t('devices.totp.bind')}</button>
        ) : (
          <>
            <code className="device-secret">{secret}</code>
            <input name="totp-code" value={code} placeholder={t('devices.totp.codePlaceholder')} onChange={(e) => setCode(e.target.value)} />
            <button disabled={busy} onClick={() => void confirmTotp()}>{t('devices.totp.confirm')}</button>
          </>
        )}
        {device.totp_set && <button disabled={busy} onClick={() => void unbindTotp()}>{t('devices.totp.unbind')}</button>}
      </div>
      <div className="device-box" data-box="wincred">
        <strong>{t('devices.wincred.title')}</strong>{' '}
        <span className="tag">{t(stored ? 'devices.wincred.managed' : 'devices.wincred.unmanaged')}</span>
        {isSelf ? (
          <>
            <div className="device-row-buttons">
              <button disabled={busy} onClick={() => void bootstrap()}>{t('devices.bootstrap.action')}</button>
              {stored && <button disabled={busy} onClick={() => void teardown()}>{t('devices.bootstrap.teardown')}</button>}
            </div>
            <div className="device-hint">{t('devices.bootstrap.hint')}</div>
          </>
        ) : !stored && (
          relayUp ? (
            <>
              <button disabled={busy || remoteWorking} onClick={() => void remoteSwitch()}>
                {t(remoteWorking ? 'devices.autolaunch.remoteWorking' : 'devices.autolaunch.remoteAction')}
              </button>
              <div className="device-hint">{t('devices.autolaunch.remoteHint')}</div>
            </>
          ) : (
            <>
              <button disabled>{t('devices.autolaunch.remoteAction')}</button>
              <div className="device-hint">{t('devices.autolaunch.remoteOffline')}</div>
            </>
          )
        )}
        <input name="win-user" value={winUser} placeholder={t('devices.wincred.userPlaceholder')} onChange={(e) => setWinUser(e.target.value)} />
        <input name="win-password" type="password" value={winPassword} placeholder={t('devices.wincred.passwordPlaceholder')} onChange={(e) => setWinPassword(e.target.value)} />
        {!ownerMode && (
          <input name="win-gate" type="password" value={gate} placeholder={t('devices.wincred.gatePlaceholder')} onChange={(e) => setGate(e.target.value)} />
        )}
        <div className="device-hint">{t('devices.wincred.hint')}</div>
        <div className="device-row-buttons">
          <button disabled={busy} onClick={() => void saveWinCred()}>{t('devices.wincred.save')}</button>
          {stored && <button disabled={busy} onClick={() => void clearWinCred()}>{t('devices.wincred.clear')}</button>}
        </div>
        {!ownerMode && !gated && <div className="device-error">{t('devices.auth.noPasswordHint')}</div>}
        {ownerMode && <div className="device-hint">{t('devices.wincred.ownerHint')}</div>}
      </div>
    </>
  );
}
