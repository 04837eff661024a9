import { useTranslation } from '../../../i18n/LanguageProvider';

export interface FormState {
  status: 'idle' | 'sending' | 'sent' | 'error' | 'success';
  message: string;
}

const CODE_LENGTH = 6;

function FormMessage({ form }: { form: FormState }) {
  if (!form.message) return null;
  return <div className={form.status === 'error' ? 'login-email-msg error' : 'login-email-msg success'}>{form.message}</div>;
}

function SubmitButton({ form, submitting, onSubmit }: { form: FormState; submitting: boolean; onSubmit(): void }) {
  const { t } = useTranslation();
  if (form.status === 'success') return <div className="login-status success">{t('login.success')}</div>;
  return (
    <button type="button" className="login-email-submit" disabled={submitting} onClick={onSubmit}>
      {submitting ? t('login.loggingIn') : t('login.loginBtn')}
    </button>
  );
}

interface CodeLoginFormProps {
  form: FormState;
  locked: boolean;
  submitting: boolean;
  countdown: number;
  identifier: string;
  code: string;
  onIdentifier(value: string): void;
  onCode(value: string): void;
  onSendCode(): void;
  onSubmit(): void;
}

export function CodeLoginForm(props: CodeLoginFormProps) {
  const { t } = useTranslation();
  const { form, locked, countdown } = props;
  const sendLabel = countdown > 0 ? `${countdown}s` : form.status === 'sending' ? t('login.sending') : t('login.sendCode');
  return (
    <div className="login-email-area">
      <input
        className="login-input"
        name="identifier"
        placeholder={t('login.identifierPlaceholder')}
        value={props.identifier}
        disabled={locked}
        onChange={(event) => props.onIdentifier(event.target.value)}
      />
      <div className="login-code-row">
        <input
          className="login-input login-code-input"
          name="code"
          placeholder={t('login.codePlaceholder')}
          maxLength={CODE_LENGTH}
          value={props.code}
          disabled={locked}
          onChange={(event) => props.onCode(event.target.value.slice(0, CODE_LENGTH))}
        />
        <button
          type="button"
          className="login-send-btn"
          disabled={form.status === 'sending' || countdown > 0}
          onClick={props.onSendCode}
        >
          {sendLabel}
        </button>
      </div>
      <FormMessage form={form} />
      <SubmitButton form={form} submitting={props.submitting} onSubmit={props.onSubmit} />
      <div className="login-email-hint-forgot">{t('login.codeLoginHint')}</div>
    </div>
  );
}

interface PasswordLoginFormProps {
  form: FormState;
  locked: boolean;
  submitting: boolean;
  account: string;
  password: string;
  rememberAccount: boolean;
  rememberPassword: boolean;
  onAccount(value: string): void;
  onPassword(value: string): void;
  onRememberAccount(on: boolean): void;
  onRememberPassword(on: boolean): void;
  onSubmit(): void;
}

export function PasswordLoginForm(props: PasswordLoginFormProps) {
  const { t } = useTranslation();
  const { form, locked } = props;
  return (
    <div className="login-email-area">
      <input
        className="login-input"
        name="account"
        autoComplete="username"
        placeholder={t('login.accountPlaceholder')}
        value={props.account}
        disabled={locked}
        onChange={(event) => props.onAccount(event.target.value)}
      />
      <input
        className="login-input"
        name="password"
        type="password"
        autoComplete="current-password"
        placeholder={t('login.passwordPlaceholder')}
        value={props.password}
        disabled={locked}
        onChange={(event) => props.onPassword(event.target.value)}
        onKeyDown={(event) => event.key === 'Enter' && !props.submitting && props.onSubmit()}
      />
      <div className="login-remember-row">
        <label className="login-remember-inline">
          <input
            type="checkbox"
            name="rememberAccount"
            checked={props.rememberAccount}
            disabled={locked}
            onChange={(event) => props.onRememberAccount(event.target.checked)}
          />
          {t('login.rememberAccount')}
        </label>
        <label className="login-remember-inline">
          <input
            type="checkbox"
            name="rememberPassword"
            checked={props.rememberPassword}
            disabled={locked}
            onChange={(event) => props.onRememberPassword(event.target.checked)}
          />
          {t('login.rememberPassword')}
        </label>
      </div>
      <FormMessage form={form} />
      <SubmitButton form={form} submitting={props.submitting} onSubmit={props.onSubmit} />
    </div>
  );
}
