import { useTranslation } from '../../../i18n/LanguageProvider';
import { writeShowHidden } from '../logic/preferences';
import { syncPreview } from '../logic/syncPreview';
import { usePaneActions, usePaneEnv, usePaneView } from './paneEnv';

/** The command bar over both sides. */
export function PaneCommands() {
  const { t } = useTranslation();
  const { deps, store } = usePaneEnv();
  const actions = usePaneActions();
  const { state, sides, isBusy, canUpload, canDownload, uploadCount } = usePaneView();
  const { localPath, remotePath, showHidden } = state;
  const highlighted = sides.remote.highlighted;
  return (
    <div className="fm-commands">
      <button type="button" disabled={isBusy} onClick={() => void Promise.all([actions.listRemote(remotePath), localPath ? actions.listLocal(localPath) : null])}>{t('sftp.refresh')}</button>
      <button type="button" disabled={!canUpload} onClick={actions.uploadSelection}>↑ {t('sftp.upload')}{uploadCount}</button>
      <button type="button" disabled={!canDownload} onClick={actions.downloadSelection}>↓ {t('sftp.download')}</button>
      <button type="button" className={showHidden ? 'fm-on' : ''} title={t('sftp.hiddenTip')} onClick={() => writeShowHidden(deps.storage, !showHidden, deps.announce)}>
        {t('sftp.hiddenFiles')}
      </button>
      <button type="button" disabled={isBusy || !localPath} onClick={() => store.setState({ preview: syncPreview(state.localEntries, state.remoteEntries) })}>{t('sftp.syncPreview')}</button>
      <button type="button" disabled={isBusy || !highlighted || highlighted.is_dir} onClick={() => highlighted && actions.openEdit(highlighted)}>{t('sftp.edit')}</button>
      <button type="button" disabled={isBusy} onClick={() => void actions.chooseEditor()}>{t('sftp.chooseEditor')}</button>
    </div>
  );
}
