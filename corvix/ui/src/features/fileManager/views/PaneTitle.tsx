import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { Icon } from '../../../components/Icon';

const protocolTitleKey = (tab: TabConfig) =>
  tab.shellType === 'ftp' ? 'sftp.protocolFtp' : tab.shellType === 'ftps' ? 'sftp.protocolFtps' : tab.sshFileProtocol === 'scp' ? 'sftp.protocolScp' : 'sftp.protocolSftp';

/** The pane's heading with the tab's protocol, and its close button when it can be closed. */
export function PaneTitle({ tab, onClose }: { tab: TabConfig; onClose?: () => void }) {
  const { t } = useTranslation();
  return (
    <header className="fm-title">
      <h2>{t('sftp.paneTitle', { protocol: t(protocolTitleKey(tab)) })}</h2>
      {onClose && <button type="button" className="panel-close" title={t('sftp.close')} aria-label={t('sftp.close')} onClick={onClose}><Icon name="close" /></button>}
    </header>
  );
}
