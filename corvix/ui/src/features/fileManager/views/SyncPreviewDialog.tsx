import { useTranslation } from '../../../i18n/LanguageProvider';
import { usePaneActions, usePaneEnv, usePaneState } from './paneEnv';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

/** The local files newer than or missing on the remote side, uploaded on confirmation. */
export function SyncPreviewDialog() {
  const { t } = useTranslation();
  const { store } = usePaneEnv();
  const { preview, busy } = usePaneState();
  const { uploadEntries } = usePaneActions();
  const close = () => store.setState({ preview: null });
  useEscapeClose(close, preview !== null);
  if (!preview) return null;
  return (
    <div className="fm-dialog-backdrop" {...overlayHole}>
      <div className="fm-dialog" role="dialog" aria-label={t('sftp.syncPreview')}>
        <header>
          <h3>{t('sftp.syncPreview')}</h3>
          <span>{t('sftp.syncCount', { count: preview.length })}</span>
        </header>
        {preview.length === 0 ? <p>{t('sftp.syncNothing')}</p> : (
          <ul className="fm-sync">
            {preview.map((item) => (
              <li key={item.entry.path}>
                <span className="fm-name">{item.entry.name}</span> <span>{t(`sftp.syncReason.${item.reason}`)}</span>
              </li>
            ))}
          </ul>
        )}
        <footer>
          <button type="button" onClick={close}>{t('sftp.cancel')}</button>
          <button type="button" className="primary" disabled={preview.length === 0 || busy !== null} onClick={() => {
            uploadEntries(preview.map((item) => ({ ...item.entry, is_dir: false })));
            close();
          }}>{t('sftp.uploadChanges')}</button>
        </footer>
      </div>
    </div>
  );
}
