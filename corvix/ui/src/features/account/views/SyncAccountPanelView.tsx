import type { CorvixApi } from '../../../api';
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import { overlayHole } from '../../../components/overlayHole';
import { ACCOUNT_PAGE_URL, accountLabel, handoffUrlOf } from '../logic/accountCentre';
import type { SyncBlob } from '../logic/syncCrypto';
import {
  canTransfer,
  PIN_MAX,
  probeSyncData,
  pullWorkspace,
  pushWorkspace,
  setNewPin,
  unlockWithPin,
  type SyncApi,
  type SyncDeps,
  type SyncMessage,
} from '../store/syncActions';
import './login.css';
import { useEscapeClose } from '../../../components/escapeClose';

export type AccountCentreApi = Pick<CorvixApi, 'ssoWebHandoff' | 'authOpenExternal'>;

export interface SyncPanelDeps extends Omit<SyncDeps, 't'> {
  api: SyncApi & AccountCentreApi;
  /** Opens an address in the system browser. */
  openUrl(url: string): Promise<void>;
}

function AccountSection({ deps }: { deps: SyncPanelDeps }) {
  const { t } = useTranslation();
  const user = useStore(deps.account, (state) => state.user);
  const sessionId = useStore(deps.account, (state) => state.sessionId);
  const label = accountLabel(user);

  const manage = async () => {
    if (sessionId) {
      try {
        const url = handoffUrlOf(await deps.api.ssoWebHandoff(sessionId));
        if (url) {
          await deps.api.authOpenExternal(url);
          return;
        }
      } catch {
        // The account page below, without the hand-off.
      }
    }
    await deps.openUrl(ACCOUNT_PAGE_URL).catch(() => undefined);
  };

  return (
    <section className="sync-account">
      <h3>{t('sync.accountTitle')}</h3>
      <div className="sync-account-label" title={label}>
        {label}
      </div>
      <button type="button" data-action="manage-account" onClick={() => void manage()}>
        {t('sync.accountManageBtn')}
      </button>
      <div className="sync-hint">{t('sync.accountManageHint')}</div>
    </section>
  );
}

type Probe = 'idle' | 'checking' | 'has-data' | 'no-data' | 'unknown';

function PinInput(props: { value: string; placeholder: string; name: string; onChange(value: string): void; onEnter?(): void }) {
  return (
    <input
      className="login-input"
      type="password"
      name={props.name}
      maxLength={PIN_MAX}
      autoComplete="off"
      placeholder={props.placeholder}
      value={props.value}
      onChange={(event) => props.onChange(event.target.value)}
      onKeyDown={(event) => event.key === 'Enter' && props.onEnter?.()}
    />
  );
}

function SyncSection({ deps }: { deps: SyncPanelDeps }) {
  const { t } = useTranslation();
  const sessionId = useStore(deps.account, (state) => state.sessionId);
  const syncEnabled = useStore(deps.account, (state) => state.syncEnabled);
  const lastSyncAt = useStore(deps.account, (state) => state.lastSyncAt);
  const [newPin, setNewPinInput] = useState('');
  const [confirmPin, setConfirmPin] = useState('');
  const [resetting, setResetting] = useState(false);
  const [enteredPin, setEnteredPin] = useState('');
  const [message, setMessage] = useState<SyncMessage | null>(null);
  const [busy, setBusy] = useState(false);
  const [probe, setProbe] = useState<Probe>('idle');
  const [unlockPin, setUnlockPin] = useState('');
  const [unlocking, setUnlocking] = useState(false);
  const [freshStart, setFreshStart] = useState(false);
  const envelope = useRef<SyncBlob | null>(null);
  const probedSession = useRef<string | null>(null);
  const running = useRef(false);
  const unlockRunning = useRef(false);
  const mounted = useRef(true);
  const withT: SyncDeps = { ...deps, t };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The probe: once per session while the panel is open, when this machine has no PIN yet.
  useEffect(() => {
    if (!sessionId || syncEnabled || probedSession.current === sessionId) return;
    probedSession.current = sessionId;
    setProbe('checking');
    let current = true;
    let settled = false;
    void probeSyncData({ ...deps, t: (key) => key }, sessionId).then((result) => {
      settled = true;
      if (!current || deps.account.getState().syncEnabled) return;
      envelope.current = result.probe === 'has-data' ? result.envelope : null;
      setProbe(result.probe);
    });
    return () => {
      current = false;
      // An answer that is dropped leaves the session to be probed again.
      if (!settled) probedSession.current = null;
    };
  }, [deps, sessionId, syncEnabled]);

  const clearInputs = () => {
    setNewPinInput('');
    setConfirmPin('');
  };

  const setPin = async () => {
    const result = await setNewPin(withT, newPin, confirmPin);
    if (!mounted.current) return;
    if (result.kind === 'success') {
      clearInputs();
      setResetting(false);
    }
    setMessage(result);
  };

  const unlock = async () => {
    if (!sessionId || unlockRunning.current) return;
    unlockRunning.current = true;
    setUnlocking(true);
    setMessage(null);
    try {
      const result = await unlockWithPin(withT, sessionId, unlockPin, envelope.current);
      if (!mounted.current) return;
      if (result.kind === 'success') setUnlockPin('');
      setMessage(result);
    } finally {
      unlockRunning.current = false;
      if (mounted.current) setUnlocking(false);
    }
  };

  const transfer = async (action: typeof pushWorkspace) => {
    if (running.current || !canTransfer(withT)) return;
    running.current = true;
    setBusy(true);
    setMessage(null);
    try {
      const { message: result, done } = await action(withT, enteredPin);
      if (!mounted.current) return;
      if (done) setEnteredPin('');
      setMessage(result);
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const view = resetting
    ? 'set'
    : syncEnabled
      ? 'ready'
      : freshStart
        ? 'set'
        : probe === 'has-data'
          ? 'unlock'
          : probe === 'idle' || probe === 'checking'
            ? 'checking'
            : 'set';
  const setTitle = freshStart ? 'sync.freshStartTitle' : resetting ? 'sync.resetPinTitle' : 'sync.setPinTitle';

  return (
    <section className="sync-section" data-view={view}>
      {view === 'ready' && (
        <>
          <label>{t('sync.pinReady')}</label>
          <PinInput
            name="pin"
            value={enteredPin}
            placeholder={t('sync.enterPin')}
            onChange={setEnteredPin}
            onEnter={() => void transfer(pushWorkspace)}
          />
          <button
            type="button"
            onClick={() => {
              clearInputs();
              setResetting(true);
            }}
          >
            {t('sync.resetPin')}
          </button>
        </>
      )}
      {view === 'checking' && <div className="sync-hint">{t('sync.probeChecking')}</div>}
      {view === 'unlock' && (
        <>
          <label>{t('sync.unlockTitle')}</label>
          <PinInput
            name="unlockPin"
            value={unlockPin}
            placeholder={t('sync.unlockPlaceholder')}
            onChange={setUnlockPin}
            onEnter={() => void unlock()}
          />
          <div className="sync-hint">{t('sync.unlockHint')}</div>
          <div className="sync-hint danger">{t('sync.pinHint')}</div>
          <div className="sync-buttons">
            <button type="button" disabled={unlocking} onClick={() => void unlock()}>
              {t('sync.unlockBtn')}
            </button>
            <button
              type="button"
              onClick={() => {
                setFreshStart(true);
                setUnlockPin('');
                setMessage(null);
              }}
            >
              {t('sync.forgotPin')}
            </button>
          </div>
        </>
      )}
      {view === 'set' && (
        <>
          <label>{t(setTitle)}</label>
          <PinInput name="newPin" value={newPin} placeholder={t('sync.pinPlaceholder')} onChange={setNewPinInput} />
          <PinInput name="confirmPin" value={confirmPin} placeholder={t('sync.pinConfirmPlaceholder')} onChange={setConfirmPin} />
          {freshStart && <div className="sync-hint danger">{t('sync.freshStartHint')}</div>}
          <div className="sync-hint">{t('sync.pinStrengthHint')}</div>
          <div className="sync-hint danger">{t('sync.pinHint')}</div>
          <div className="sync-buttons">
            <button type="button" onClick={() => void setPin()}>
              {t('sync.setPin')}
            </button>
            {resetting && (
              <button
                type="button"
                onClick={() => {
                  setResetting(false);
                  clearInputs();
                  setMessage(null);
                }}
              >
                {t('sync.cancelResetPin')}
              </button>
            )}
            {freshStart && !resetting && (
              <button
                type="button"
                onClick={() => {
                  setFreshStart(false);
                  clearInputs();
                  setMessage(null);
                }}
              >
                {t('sync.backToUnlock')}
              </button>
            )}
          </div>
        </>
      )}
      {syncEnabled && (
        <div className="sync-buttons">
          <button type="button" data-action="push" disabled={busy} onClick={() => void transfer(pushWorkspace)}>
            {t('sync.push')}
          </button>
          <button type="button" data-action="pull" disabled={busy} onClick={() => void transfer(pullWorkspace)}>
            {t('sync.pull')}
          </button>
        </div>
      )}
      {message && <div className={`sync-message ${message.kind}`}>{message.text}</div>}
      {lastSyncAt && (
        <div className="sync-last">
          {t('sync.lastSync')}: {lastSyncAt}
        </div>
      )}
    </section>
  );
}

export function SyncAccountPanelView({ deps, onClose }: { deps: SyncPanelDeps; onClose(): void }) {
  useEscapeClose(onClose);
  const { t } = useTranslation();
  const logout = async () => {
    await deps.account.getState().logout();
    onClose();
  };
  return (
    <div className="login-overlay" {...overlayHole}>
      <div className="login-card sync-panel" role="dialog" aria-label={t('sync.title')}>
        <PanelCloseButton onClick={onClose} />
        <h2>{t('sync.title')}</h2>
        <div className="sync-panel-body">
          <AccountSection deps={deps} />
          <SyncSection deps={deps} />
          <button type="button" className="sync-danger-btn" data-action="logout" onClick={() => void logout()}>
            {t('sync.logout')}
          </button>
        </div>
      </div>
    </div>
  );
}
