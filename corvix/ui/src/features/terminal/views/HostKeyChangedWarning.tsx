import { useEffect, useRef } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { HostKeyError } from '../logic/hostKeyTrust';
import { overlayHole } from '../../../components/overlayHole';

export interface HostKeyChangedWarningProps {
  error: HostKeyError;
  /** The server the key belongs to: host, port and hop. */
  server: string;
  onRefuse(): void;
  onTrust(): void;
}

/**
 * A host key that contradicts the saved one: both fingerprints side by side.
 * Refusing is the default: it holds the focus, and Escape or a click beside
 * the dialog refuses too.
 */
export function HostKeyChangedWarning({ error, server, onRefuse, onTrust }: HostKeyChangedWarningProps) {
  const { t } = useTranslation();
  const refuse = useRef<HTMLButtonElement>(null);
  useEffect(() => refuse.current?.focus(), []);
  return (
    <div className="overlay host-key-dialog" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onRefuse()}>
      <div
        className="dialog confirm-dialog host-key-changed"
        role="alertdialog"
        aria-label={t('sshHostKeyChanged.title')}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          onRefuse();
        }}
      >
        <h2>{t('sshHostKeyChanged.title')}</h2>
        <p className="preserve-lines">{t('sshHostKeyChanged.message', { host: server })}</p>
        <dl className="host-key-fingerprints">
          <dt>{t('sshHostKeyChanged.expected')}</dt>
          <dd data-role="expected">{error.expected ?? t('sshHostKeyChanged.expectedUnknown')}</dd>
          <dt>{t('sshHostKeyChanged.presented')}</dt>
          <dd data-role="presented">{error.fingerprint}</dd>
        </dl>
        <div className="dialog-buttons">
          <button type="button" className="danger" onClick={onTrust}>
            {t('sshHostKeyChanged.trust')}
          </button>
          <button type="button" ref={refuse} onClick={onRefuse}>
            {t('sshHostKeyChanged.refuse')}
          </button>
        </div>
      </div>
    </div>
  );
}
