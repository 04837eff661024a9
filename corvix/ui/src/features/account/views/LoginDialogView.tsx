import type { CorvixApi } from '../../../api';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import { overlayHole } from '../../../components/overlayHole';
import { identifierKind, profileOf, qrLoginOf, sessionIdOf, signedInUser, type QrLogin, type SsoProfile } from '../logic/signIn';
import { pollQrLogin } from '../logic/qrPolling';
import { QrLoginPane, type QrView } from './QrLoginPane';
import { CodeLoginForm, PasswordLoginForm, type FormState } from './LoginForms';
import './login.css';
import { useEscapeClose } from '../../../components/escapeClose';
import type { SsoSignIn } from '../../../api/commandContract';

/** The commands the sign-in dialog sends; the API object provides them. */
export type LoginApi = Pick<
  CorvixApi,
  | 'rememberLoad'
  | 'rememberSave'
  | 'rememberClear'
  | 'ssoWechatQr'
  | 'ssoWechatStatus'
  | 'ssoSendSmsCode'
  | 'ssoSendEmailCode'
  | 'ssoLoginSms'
  | 'ssoLoginEmailCode'
  | 'ssoLoginPassword'
  | 'ssoProfile'
  | 'authOpenExternal'
>;

export interface LoginDialogProps {
  api: LoginApi;
  setLogin(sessionId: string, user: SsoProfile | null): Promise<void>;
  onSuccess(): void;
  onCancel(): void;
}

type Tab = 'wechat' | 'code' | 'password';
const TABS: { id: Tab; label: string }[] = [
  { id: 'wechat', label: 'login.wechatTab' },
  { id: 'code', label: 'login.codeTab' },
  { id: 'password', label: 'login.passwordTab' },
];
const RESEND_SECONDS = 60;
const CLOSE_DELAY_MS = 400;

export function LoginDialogView({ api, setLogin, onSuccess, onCancel }: LoginDialogProps) {
  useEscapeClose(onCancel);
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('wechat');
  const [qr, setQr] = useState<QrView>({ status: 'idle', message: '', login: null, mode: 'iframe' });
  const [form, setForm] = useState<FormState>({ status: 'idle', message: '' });
  const [identifier, setIdentifier] = useState('');
  const [code, setCode] = useState('');
  const [account, setAccount] = useState('');
  const [password, setPassword] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [rememberAccount, setRememberAccount] = useState(false);
  const [rememberPassword, setRememberPassword] = useState(false);
  const remembered = useRef<string | null>(null);
  const passwordTyped = useRef(false);
  const open = useRef(true);
  const qrSerial = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const countdownTimer = useRef<ReturnType<typeof setInterval> | null>(null);

  const loadQr = useCallback(() => {
    const serial = ++qrSerial.current;
    setQr({ status: 'loading', message: '', login: null, mode: 'iframe' });
    api.ssoWechatQr().then(
      (answer) => {
        if (!open.current || serial !== qrSerial.current) return;
        const login = qrLoginOf(answer);
        if (!('state' in login)) setQr({ status: 'error', message: login.message ?? t('login.qrFailed'), login: null, mode: 'iframe' });
        else setQr({ status: 'waiting', message: '', login, mode: login.content ? 'content' : 'iframe', issuedAt: Date.now() });
      },
      (error: unknown) => {
        if (!open.current || serial !== qrSerial.current) return;
        setQr({ status: 'error', message: errorText(error, t('login.qrFailed')), login: null, mode: 'iframe' });
      },
    );
  }, [api, t]);

  // Opening: the remembered login, then the QR code of the first tab.
  useEffect(() => {
    open.current = true;
    void api.rememberLoad().catch(() => null).then((saved) => {
      const savedAccount = saved?.account?.trim() ?? '';
      if (!open.current || savedAccount === '') return;
      setAccount(savedAccount);
      setRememberAccount(true);
      if (saved?.password) {
        remembered.current = saved.password;
        setPassword(saved.password);
        setRememberPassword(true);
      }
    });
    loadQr();
    return () => {
      open.current = false;
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
      if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
    };
  }, [api, loadQr]);

  const finish = useCallback(
    async (sessionId: string, profile: SsoProfile | null) => {
      let user = profile;
      try {
        user = signedInUser(await api.ssoProfile(sessionId)) ?? profile;
      } catch {
        // The sign-in answer's profile stands.
      }
      await setLogin(sessionId, user);
      if (!open.current) return;
      setForm({ status: 'success', message: t('login.success') });
      setQr((now) => ({ ...now, status: 'success' }));
      closeTimer.current = setTimeout(onSuccess, CLOSE_DELAY_MS);
    },
    [api, setLogin, onSuccess, t],
  );

  // QR polling while its tab shows a code that waits for confirmation.
  const waitingLogin: QrLogin | null = tab === 'wechat' && qr.status === 'waiting' ? qr.login : null;
  const issuedAt = qr.issuedAt ?? 0;
  useEffect(() => {
    if (!waitingLogin) return;
    return pollQrLogin(
      waitingLogin.state,
      {
        poll: (state) => api.ssoWechatStatus(state),
        onSignedIn: (sessionId) =>
          void finish(sessionId, null).catch((error: unknown) =>
            setQr((now) => ({ ...now, status: 'error', message: errorText(error, t('login.loginFail')) })),
          ),
        onExpired: () => setQr((now) => ({ ...now, status: 'error', message: t('login.qrExpired') })),
        onFailed: (error) => setQr((now) => ({ ...now, status: 'error', message: errorText(error, t('login.qrFailed')) })),
      },
      { issuedAt },
    );
  }, [waitingLogin, issuedAt, api, finish, t]);

  const changeTab = (next: Tab) => {
    setTab(next);
    setForm({ status: 'idle', message: '' });
    setCode('');
    setPassword(next === 'password' && !passwordTyped.current ? (remembered.current ?? '') : '');
    if (next === 'wechat' && !qr.login) loadQr();
  };

  const startCountdown = () => {
    if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
    setCountdown(RESEND_SECONDS);
    countdownTimer.current = setInterval(() => {
      setCountdown((left) => {
        if (left > 1) return left - 1;
        if (countdownTimer.current !== null) clearInterval(countdownTimer.current);
        countdownTimer.current = null;
        return 0;
      });
    }, 1000);
  };

  const sendCode = async () => {
    const kind = identifierKind(identifier);
    if (!kind) {
      setForm({ status: 'error', message: t('login.identifierInvalid') });
      return;
    }
    setForm({ status: 'sending', message: '' });
    const target = identifier.trim();
    try {
      await (kind === 'phone' ? api.ssoSendSmsCode(target, 'login') : api.ssoSendEmailCode(target, 'login'));
      if (!open.current) return;
      setForm({ status: 'sent', message: t('login.codeSent') });
      startCountdown();
    } catch (error) {
      if (open.current) setForm({ status: 'error', message: errorText(error, t('login.codeSendFail')) });
    }
  };

  /** Runs one sign-in request; an answer with a session id goes on to `accepted`. */
  const submit = async (request: () => Promise<SsoSignIn>, accepted: (sessionId: string, answer: SsoSignIn) => Promise<void>) => {
    setSubmitting(true);
    setForm((now) => ({ ...now, message: '' }));
    try {
      const answer = await request();
      const sessionId = sessionIdOf(answer);
      if (sessionId) await accepted(sessionId, answer);
      else if (open.current) setForm({ status: 'error', message: t('login.loginFail') });
    } catch (error) {
      if (open.current) setForm({ status: 'error', message: errorText(error, t('login.loginFail')) });
    } finally {
      if (open.current) setSubmitting(false);
    }
  };
  const answerUser = (answer: SsoSignIn | null) => profileOf(answer?.user);

  const loginWithCode = () => {
    const kind = identifierKind(identifier);
    if (!kind || code === '') return;
    const target = identifier.trim();
    const typed = code.trim();
    void submit(
      () => (kind === 'phone' ? api.ssoLoginSms(target, typed) : api.ssoLoginEmailCode(target, typed)),
      (sessionId, answer) => finish(sessionId, answerUser(answer)),
    );
  };

  const loginWithPassword = () => {
    const name = account.trim();
    if (submitting || name === '' || password === '') return;
    const typed = password;
    void submit(
      () => api.ssoLoginPassword(name, typed),
      async (sessionId, answer) => {
        if (rememberAccount) {
          const kept = rememberPassword ? typed : null;
          await api.rememberSave(name, kept).catch(() => undefined);
          remembered.current = kept;
        } else {
          await api.rememberClear();
          remembered.current = null;
        }
        await finish(sessionId, answerUser(answer));
      },
    );
  };

  const changeRememberAccount = (on: boolean) => {
    setRememberAccount(on);
    if (on) return;
    setRememberPassword(false);
    remembered.current = null;
    void api.rememberClear();
  };
  const changeRememberPassword = (on: boolean) => {
    setRememberPassword(on);
    if (on) setRememberAccount(true);
  };

  const locked = submitting || form.status === 'success';
  return (
    <div className="login-overlay" {...overlayHole}>
      <div className="login-card" role="dialog" aria-label={t('login.title')}>
        <PanelCloseButton onClick={onCancel} label={t('common.close')} />
        <h2>{t('login.title')}</h2>
        <div className="login-tabs" role="tablist">
          {TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              data-tab={id}
              className={tab === id ? 'login-tab active' : 'login-tab'}
              onClick={() => changeTab(id)}
            >
              {t(label)}
            </button>
          ))}
        </div>
        {tab === 'wechat' && (
          <QrLoginPane
            view={qr}
            onReload={loadQr}
            onOpenInBrowser={(url) => void api.authOpenExternal(url).catch(() => undefined)}
            onContentFailed={() => setQr((now) => ({ ...now, mode: 'iframe' }))}
          />
        )}
        {tab === 'code' && (
          <CodeLoginForm
            form={form}
            locked={locked}
            submitting={submitting}
            countdown={countdown}
            identifier={identifier}
            code={code}
            onIdentifier={setIdentifier}
            onCode={setCode}
            onSendCode={() => void sendCode()}
            onSubmit={loginWithCode}
          />
        )}
        {tab === 'password' && (
          <PasswordLoginForm
            form={form}
            locked={locked}
            submitting={submitting}
            account={account}
            password={password}
            rememberAccount={rememberAccount}
            rememberPassword={rememberPassword}
            onAccount={setAccount}
            onPassword={(value) => {
              passwordTyped.current = true;
              setPassword(value);
            }}
            onRememberAccount={changeRememberAccount}
            onRememberPassword={changeRememberPassword}
            onSubmit={loginWithPassword}
          />
        )}
      </div>
    </div>
  );
}
