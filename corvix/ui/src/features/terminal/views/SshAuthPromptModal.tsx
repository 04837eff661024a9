import { useEffect, useRef, useState } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { promptKeyAction, readAuthPrompt, type AuthPromptRequest } from '../logic/authPrompt';
import { overlayHole } from '../../../components/overlayHole';

/**
 * The sign-in questions of SSH connects: always mounted, it shows the latest
 * "ssh:auth-prompt" of any tab (a newer one replaces it) and answers through
 * ssh_respond_auth_prompt, with the inputs in prompt order or null for cancel.
 */
export function SshAuthPromptModal() {
  const { t } = useTranslation();
  const [request, setRequest] = useState<AuthPromptRequest | null>(null);
  const [answers, setAnswers] = useState<string[]>([]);
  const first = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const unsubscribe = corvix.onSshAuthPrompt((payload: unknown) => {
      const next = readAuthPrompt(payload);
      if (!next) return;
      setRequest(next);
      setAnswers(next.prompts.map(() => ''));
    });
    return () => void unsubscribe.then((stop) => stop());
  }, []);

  useEffect(() => first.current?.focus(), [request]);

  if (!request) return null;

  const respond = (responses: string[] | null) => {
    setRequest(null);
    setAnswers([]);
    corvix.respondSshAuthPrompt(request.tabId, responses).catch((error: unknown) => {
      console.error('[SshAuthPromptModal] respond failed', error);
    });
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const action = promptKeyAction(event.key, event.shiftKey);
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    respond(action === 'submit' ? answers : null);
  };

  return (
    <div className="overlay" {...overlayHole}>
      <form
        className="dialog confirm-dialog ssh-auth-prompt"
        data-tab-id={request.tabId}
        role="dialog"
        aria-label={t('sshAuthPrompt.title')}
        onKeyDown={onKeyDown}
        onSubmit={(event) => {
          event.preventDefault();
          respond(answers);
        }}
      >
        <h2>{t('sshAuthPrompt.title')}</h2>
        {request.name && <p className="ssh-auth-name">{request.name}</p>}
        {request.instructions && <p className="preserve-lines">{request.instructions}</p>}
        {request.prompts.map((field, index) => (
          <label key={index} className="ssh-auth-field">
            <span>{field.prompt}</span>
            <input
              ref={index === 0 ? first : undefined}
              type={field.echo ? 'text' : 'password'}
              autoComplete="off"
              value={answers[index] ?? ''}
              onChange={(event) => {
                const value = event.target.value;
                setAnswers((old) => old.map((answer, at) => (at === index ? value : answer)));
              }}
            />
          </label>
        ))}
        <p className="hint">{t('sshAuthPrompt.hint', { label: request.label })}</p>
        <div className="dialog-buttons">
          <button type="button" className="secondary" onClick={() => respond(null)}>
            {t('sshAuthPrompt.cancel')}
          </button>
          <button type="submit">{t('sshAuthPrompt.submit')}</button>
        </div>
      </form>
    </div>
  );
}
