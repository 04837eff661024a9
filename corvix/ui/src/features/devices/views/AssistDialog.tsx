// Remote assistance: this machine's assist code and verification code with
// the switch that allows assistance, and a request to a partner's code that
// waits for the partner's answer and the desk, then opens the desk tab.
import type { CorvixApi } from '../../../api';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';
import { useEscapeClose } from '../../../components/escapeClose';

export const ASSIST_POLL_MS = 1500;
export const ASSIST_READY_TRIES = 40;
export const ASSIST_READY_MS = 1000;

export type AssistApi = Pick<
  CorvixApi,
  | 'devicesAssistSelf'
  | 'devicesAssistConfig'
  | 'devicesAssistRequest'
  | 'devicesAssistPoll'
  | 'devicesAssistCancel'
  | 'devicesDeskStatus'
>;

export interface ApprovedAssist {
  room: string;
  relay: string;
  relay_wss: string;
  ticket: string;
  control_ticket: string;
  device_id: string;
  qcap: number;
  device_name: string;
}

interface SelfBlock { code: string; code_display: string; verify_code: string; assist_enabled: boolean }
interface Pending { requestId: string; left: number; deviceName: string }
type Notice = { kind: 'error' | 'info'; text: string } | null;

type Answer = Record<string, unknown>;
const asAnswer = (value: unknown): Answer => (value !== null && typeof value === 'object' ? (value as Answer) : {});
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function approvedOf(answer: Answer, deviceName: string): ApprovedAssist | null {
  if (answer.status !== 'approved' || !text(answer.room) || !text(answer.ticket) || !text(answer.relay)) return null;
  return {
    room: text(answer.room), relay: text(answer.relay), relay_wss: text(answer.relay_wss), ticket: text(answer.ticket),
    control_ticket: text(answer.control_ticket), device_id: text(answer.device_id),
    qcap: typeof answer.qcap === 'number' ? answer.qcap : 0, device_name: text(answer.device_name) || deviceName,
  };
}

export interface AssistDialogProps {
  open: boolean;
  onClose(): void;
  sid: string | null;
  deviceId: string;
  deviceName: string;
  api: AssistApi;
  openDesk(approved: ApprovedAssist): void;
  copyText?(text: string): Promise<void>;
}

export function AssistDialog({ open, onClose, sid, deviceId, deviceName, api, openDesk, copyText }: AssistDialogProps) {
  const { t } = useTranslation();
  const [self, setSelf] = useState<SelfBlock | null>(null);
  const [selfError, setSelfError] = useState('');
  const [verifyShown, setVerifyShown] = useState(false);
  const [rotating, setRotating] = useState(false);
  const [toggling, setToggling] = useState(false);
  const [code, setCode] = useState('');
  const [verify, setVerify] = useState('');
  const [connecting, setConnecting] = useState(false);
  const [notice, setNotice] = useState<Notice>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const mounted = useRef(true);
  const openRef = useRef(open);
  const pollTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pendingRef = useRef<Pending | null>(null);
  const connectingRef = useRef(false);
  openRef.current = open;
  useEffect(() => () => void (mounted.current = false), []);

  const stopPoll = () => {
    if (pollTimer.current) clearTimeout(pollTimer.current);
    pollTimer.current = null;
  };
  const showPending = useCallback((value: Pending | null) => {
    pendingRef.current = value;
    setPending(value);
  }, []);
  const finish = useCallback(
    (value: Notice) => {
      showPending(null);
      connectingRef.current = false;
      setConnecting(false);
      if (value) setNotice(value);
    },
    [showPending],
  );

  useEffect(() => {
    if (!open) return;
    if (!sid || !deviceId) {
      setSelf(null);
      setSelfError(deviceId ? '' : t('assist.notEnrolled'));
      return;
    }
    api.devicesAssistSelf(sid, deviceId).then(
      (answer) => {
        if (!mounted.current) return;
        const a = asAnswer(answer);
        setSelf({ code: text(a.code), code_display: text(a.code_display), verify_code: text(a.verify_code), assist_enabled: a.assist_enabled === true });
        setSelfError('');
      },
      (error) => {
        if (!mounted.current) return;
        setSelf(null);
        setSelfError(errorText(error, String(error)));
      },
    );
  }, [open, sid, deviceId, api, t]);

  const readiness = useCallback(
    async (approved: ApprovedAssist) => {
      if (!sid) return;
      if (!approved.control_ticket) return openDesk(approved), onClose();
      for (let i = 0; i < ASSIST_READY_TRIES; i++) {
        try {
          const status = asAnswer(await api.devicesDeskStatus(sid, approved.control_ticket, approved.device_id, approved.room));
          if (status.ready === true) {
            openDesk(approved);
            onClose();
            return;
          }
        } catch {
          // retried until the last check
        }
        await new Promise((resolve) => setTimeout(resolve, ASSIST_READY_MS));
      }
      if (mounted.current && openRef.current) finish({ kind: 'error', text: t('assist.notReady') });
    },
    [sid, api, openDesk, onClose, t, finish],
  );

  const poll = useCallback(
    (requestId: string, name: string, deadline: number) => {
      const step = async () => {
        if (!openRef.current || !sid || !mounted.current) return;
        const left = Math.max(0, Math.round((deadline - Date.now()) / 1000));
        showPending({ requestId, left, deviceName: name });
        if (left === 0) return finish({ kind: 'error', text: t('assist.timeout') });
        let answer: Answer | null = null;
        try {
          answer = asAnswer(await api.devicesAssistPoll(sid, requestId));
        } catch {
          answer = null;
        }
        if (!openRef.current || !mounted.current || pendingRef.current?.requestId !== requestId) return;
        if (answer) {
          const approved = approvedOf(answer, name);
          if (approved) return stopPoll(), void readiness(approved);
          if (answer.status === 'rejected') return finish({ kind: 'error', text: t('assist.rejected') });
          if (['expired', 'canceled', 'used'].includes(text(answer.status))) return finish({ kind: 'error', text: t('assist.timeout') });
        }
        pollTimer.current = setTimeout(() => void step(), ASSIST_POLL_MS);
      };
      void step();
    },
    [sid, api, readiness, t, finish, showPending],
  );

  const connect = async () => {
    if (!sid || connectingRef.current) return;
    const digits = code.replace(/\D/g, '').slice(0, 9);
    if (digits.length !== 9) return setNotice({ kind: 'error', text: t('assist.codeInvalid') });
    if (self && digits === self.code) return setNotice({ kind: 'error', text: t('assist.selfConnect') });
    setNotice(null);
    connectingRef.current = true;
    setConnecting(true);
    try {
      const answer = asAnswer(await api.devicesAssistRequest(sid, digits, verify.trim(), deviceName));
      if (!mounted.current) return;
      const approved = approvedOf(answer, '');
      if (approved) return void readiness(approved);
      if (answer.status === 'pending' && text(answer.request_id)) {
        setNotice({ kind: 'info', text: t('assist.waitingHint') });
        const lifetime = typeof answer.expires_in === 'number' ? answer.expires_in : 60;
        return poll(text(answer.request_id), text(answer.device_name), Date.now() + Math.max(5, lifetime) * 1000);
      }
      finish({ kind: 'error', text: t('assist.failed') });
    } catch (error) {
      finish({ kind: 'error', text: errorText(error, String(error)) });
    }
  };

  const withdraw = () => {
    stopPoll();
    const current = pendingRef.current;
    if (current && sid) api.devicesAssistCancel(sid, current.requestId).catch(() => {});
    showPending(null);
    connectingRef.current = false;
    setConnecting(false);
  };
  const close = () => {
    withdraw();
    setNotice(null);
    onClose();
  };
  useEscapeClose(close, open);

  const toggle = async () => {
    if (!sid || !self) return;
    setToggling(true);
    try {
      const answer = asAnswer(await api.devicesAssistConfig(sid, deviceId, self.assist_enabled ? 'disable' : 'enable'));
      setSelf({ ...self, assist_enabled: typeof answer.assist_enabled === 'boolean' ? answer.assist_enabled : !self.assist_enabled });
    } catch (error) {
      setNotice({ kind: 'error', text: errorText(error, String(error)) });
    } finally {
      setToggling(false);
    }
  };
  const rotate = async () => {
    if (!sid || !self) return;
    setRotating(true);
    try {
      const answer = asAnswer(await api.devicesAssistConfig(sid, deviceId, 'rotate'));
      setSelf({ ...self, verify_code: text(answer.verify_code) || self.verify_code });
      setVerifyShown(true);
    } catch (error) {
      setNotice({ kind: 'error', text: errorText(error, String(error)) });
    } finally {
      setRotating(false);
    }
  };
  const copy = async () => {
    if (!self) return;
    try {
      await (copyText ?? ((value: string) => navigator.clipboard.writeText(value)))(self.code);
      setNotice({ kind: 'info', text: t('assist.copied') });
    } catch {
      setNotice({ kind: 'info', text: self.code });
    }
  };

  if (!open) return null;
  const onEnter = (event: React.KeyboardEvent) => event.key === 'Enter' && void connect();
  return (
    <div className="assist-overlay" data-view="assist" {...overlayHole} onClick={(event) => event.target === event.currentTarget && close()}>
      <div className="assist-modal" role="dialog" aria-modal="true">
        <div className="assist-head">
          <h3>{t('assist.title')}</h3>
          <button className="assist-x" title={t('common.close')} aria-label={t('common.close')} onClick={close}><Icon name="close" /></button>
        </div>
        <section>
          <h4>{t('assist.thisDevice')}</h4>
          {self && (
            <label className="assist-switch">
              <input type="checkbox" checked={self.assist_enabled} disabled={toggling} onChange={() => void toggle()} />
              {t('assist.allow')}
            </label>
          )}
          {selfError ? (
            <div className="assist-warning">{selfError}</div>
          ) : self ? (
            <>
              <div className="assist-row">
                <span>{t('assist.thisCode')}</span>
                <code data-field="assist-code">{self.code_display || self.code}</code>
                <button onClick={() => void copy()}>{t('assist.copy')}</button>
              </div>
              <div className="assist-row">
                <span>{t('assist.thisVerify')}</span>
                <code>{verifyShown ? self.verify_code : '••••••'}</code>
                <button onClick={() => setVerifyShown(!verifyShown)}>{verifyShown ? t('assist.hide') : t('assist.show')}</button>
                <button disabled={rotating} onClick={() => void rotate()}>{rotating ? t('assist.refreshing') : t('assist.refresh')}</button>
              </div>
              <div className="assist-hint">{t('assist.thisHint')}</div>
            </>
          ) : (
            <div className="assist-hint">{t('assist.loading')}</div>
          )}
        </section>
        <section>
          <h4>{t('assist.remoteDevice')}</h4>
          <input name="assist-code" value={code} disabled={connecting} placeholder={t('assist.codePlaceholder')}
            onChange={(event) => setCode(event.target.value.replace(/\D/g, '').slice(0, 9))} onKeyDown={onEnter} />
          <input name="assist-verify" value={verify} disabled={connecting} placeholder={t('assist.verifyPlaceholder')}
            onChange={(event) => setVerify(event.target.value.replace(/\D/g, '').slice(0, 6))} onKeyDown={onEnter} />
          <button className="assist-connect" disabled={connecting || code.length !== 9} onClick={() => void connect()}>
            {connecting ? t('assist.connecting') : t('assist.connect')}
          </button>
          <div className="assist-hint">{t('assist.verifyHint')}</div>
          {pending && (
            <div className="assist-pending">
              <span className="assist-spinner" />
              {t('assist.waiting')}
              {pending.deviceName ? ` · ${pending.deviceName}` : ''}（{pending.left}s）
              <button onClick={withdraw}>{t('assist.cancel')}</button>
            </div>
          )}
        </section>
        {notice && <div className={`assist-notice ${notice.kind}`}>{notice.text}</div>}
        <div className="assist-footer">
          <button onClick={close}>{t('common.close')}</button>
        </div>
      </div>
    </div>
  );
}
