import { useEffect, useRef } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';

export interface HostKeyTrustPromptProps {
  /** The server the key belongs to: host, port and hop. */
  server: string;
  fingerprint: string;
  onRefuse(): void;
  onTrust(): void;
}

/** A key no saved fingerprint or known_hosts entry vouches for: whose it is and whether to trust it. */
export function HostKeyTrustPrompt({ server, fingerprint, onRefuse, onTrust }: HostKeyTrustPromptProps) {
  const { t } = useTranslation();
  const trust = useRef<HTMLButtonElement>(null);
  useEffect(() => trust.current?.focus(), []);
  return (
    <div className="overlay host-key-dialog" onMouseDown={(event) => event.target === event.currentTarget && onRefuse()}>
      <div
        className="dialog confirm-dialog host-key-trust"
        role="alertdialog"
        aria-label={t('sshHostKey.title')}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          onRefuse();
        }}
      >
        <h2>{t('sshHostKey.title')}</h2>
        <p data-role="server">{t('sshHostKey.server', { server })}</p>
        <p className="preserve-lines">{t('terminal.sshHostKeyConfirm', { fingerprint })}</p>
        <div className="dialog-buttons">
          <button type="button" className="secondary" onClick={onRefuse}>
            {t('sshHostKey.refuse')}
          </button>
          <button type="button" className="primary" ref={trust} onClick={onTrust}>
            {t('sshHostKey.trust')}
          </button>
        </div>
      </div>
    </div>
  );
}
