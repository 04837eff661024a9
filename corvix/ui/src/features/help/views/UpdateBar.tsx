import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { changelogFor, installFailure, updateActions } from '../logic/serviceNotices';
import { noticeStore, showInlineStatus, useNotices } from '../store/startupChecks';

export const INSTALL_STATUS_MS = 8000;

const openInBrowser = (url: string) => window.open(url, '_blank', 'noopener,noreferrer');

/** The notice of a newer version at the top of the terminal area. */
export function UpdateBar() {
  const { t, effectiveLanguage } = useTranslation();
  const update = useNotices((state) => state.update);
  const shown = useNotices((state) => state.barShown);
  const installing = useNotices((state) => state.installing);
  if (!update || !shown) return null;
  const changelog = changelogFor(update, effectiveLanguage);

  const install = async () => {
    noticeStore.setState({ installing: true, inlineStatus: null });
    try {
      await corvix.installUpdate(update.installerUrl, update.installerSha256);
    } catch (error) {
      noticeStore.setState({ installing: false });
      const { status, logLine } = installFailure(t('update.installFail'), error instanceof Error ? error.message : typeof error === 'string' ? error : '');
      showInlineStatus(status, INSTALL_STATUS_MS);
      corvix.appLog('error', logLine);
    }
  };

  const buttons = updateActions(update).map((action) => {
    switch (action) {
      case 'install':
        return (
          <button key={action} type="button" className="primary" disabled={installing} onClick={() => void install()}>
            {t(installing ? 'update.installing' : 'update.install')}
          </button>
        );
      case 'download':
      case 'openDownloadPage':
        return (
          <a key={action} href={update.downloadUrl} onClick={(event) => (event.preventDefault(), openInBrowser(update.downloadUrl))}>
            {t(action === 'download' ? 'update.download' : 'update.openDownloadPage')}
          </a>
        );
      default:
        return (
          <button key={action} type="button" onClick={() => noticeStore.setState({ barShown: false })}>
            {t('update.dismiss')}
          </button>
        );
    }
  });

  return (
    <div className="update-bar" role="status">
      <div className="update-line">
        <span className="badge">{t('update.newVersion')}</span>
        <span>
          v{update.localVersion} → v{update.latestVersion}
        </span>
        {update.releaseDate !== '' && <span className="update-date">{update.releaseDate}</span>}
      </div>
      {changelog !== '' && <div className="update-changelog preserve-lines">{changelog}</div>}
      <div className="update-actions">{buttons}</div>
    </div>
  );
}

/** The error line of a failed install, under the update bar. */
export function InlineStatus() {
  const inlineStatus = useNotices((state) => state.inlineStatus);
  return inlineStatus && <div className="inline-status error">{inlineStatus.message}</div>;
}
