import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { startFailures } from '../store/startFailures';

/** The reason the terminal's last start failed, shown on the launch overlay until the next start. */
export function StartFailureNotice({ terminalId, connection }: { terminalId: string; connection: boolean }) {
  const { t } = useTranslation();
  const message = useStore(startFailures, (s) => s.byTerminal[terminalId]);
  if (message === undefined) return null;
  return (
    <div className="start-failure" role="alert" data-testid="start-failure">
      <div className="start-failure-title">{t(connection ? 'terminal.connectFailedTitle' : 'terminal.startFailedTitle')}</div>
      <div className="start-failure-message">{message}</div>
    </div>
  );
}
