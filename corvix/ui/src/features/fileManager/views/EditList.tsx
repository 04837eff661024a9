import { useTranslation } from '../../../i18n/LanguageProvider';
import { usePaneActions, usePaneState } from './paneEnv';

/** The remote files open in an editor, each with its upload status. */
export function EditList() {
  const { t } = useTranslation();
  const { edits, editorPath } = usePaneState();
  const { stopEdit } = usePaneActions();
  if (edits.length === 0) return null;
  return (
    <section className="fm-edits" aria-label={t('sftp.remoteEdit')}>
      <header>
        <strong>{t('sftp.remoteEdit')}</strong>
        <span>{editorPath ? t('sftp.customEditor') : t('sftp.defaultEditor')}</span>
      </header>
      {edits.map((entry) => (
        <div key={entry.remotePath} className="fm-edit-row" data-status={entry.status}>
          <span className="fm-name">{entry.name}</span>
          <span>
            {entry.status === 'error' ? entry.error || t('sftp.editStatus.failed') : t(`sftp.editStatus.${entry.status}`)}
            {entry.encoding ? ` · ${t('sftp.encoding')}: ${entry.encoding.encoding}` : ''}
          </span>
          <button type="button" onClick={() => stopEdit(entry.remotePath)}>{t('sftp.stop')}</button>
        </div>
      ))}
    </section>
  );
}
