import { useTranslation } from '../../i18n/LanguageProvider';
import { defaultShellType, offeredShellTypes, shellTypeIcon } from '../../model/shellTypes';
import type { ShellType } from '../../model/types';
import { useWorkspace } from '../../features/workspace';
import { setLayout, useLayout } from '../store/layoutStore';
import { importConfig, newTabOfKind } from '../store/tabActions';
import { Icon } from '../../components/Icon';

const LOCAL_LABEL: Partial<Record<ShellType, string>> = {
  cmd: 'welcome.newCmd',
  bash: 'welcome.newBash',
  zsh: 'welcome.newZsh',
};

const REMOTE_BUTTONS: { kind: ShellType; label: string }[] = [
  { kind: 'ssh', label: 'welcome.newSsh' },
  { kind: 'ftp', label: 'welcome.newFtp' },
  { kind: 'ftps', label: 'welcome.newFtps' },
  { kind: 'rdp', label: 'welcome.newRdp' },
];

const FEATURES = ['Shell', 'Ssh', 'Ftp', 'Rdp', 'Sync'];

export function WelcomeView() {
  const { t } = useTranslation();
  const hasTabs = useWorkspace((state) => state.tabs.length > 0);
  const toast = useLayout((state) => state.toast);
  const localLabel = LOCAL_LABEL[defaultShellType];
  return (
    <div className="welcome">
      <div className="welcome-eyebrow">
        <span className="app-icon" aria-hidden="true">
          Z
        </span>
        {t('welcome.eyebrow')}
      </div>
      <h1>{t('welcome.title')}</h1>
      <p className="welcome-subtitle">{t('welcome.subtitle')}</p>
      <div className="welcome-actions">
        {localLabel && (
          <button type="button" className="primary" data-kind={defaultShellType} onClick={() => newTabOfKind(defaultShellType)}>
            <Icon name={shellTypeIcon(defaultShellType)} /> {t(localLabel)}
          </button>
        )}
        {REMOTE_BUTTONS.filter((button) => offeredShellTypes.includes(button.kind)).map((button) => (
          <button type="button" key={button.kind} data-kind={button.kind} onClick={() => newTabOfKind(button.kind)}>
            <Icon name={shellTypeIcon(button.kind)} /> {t(button.label)}
          </button>
        ))}
        <button type="button" onClick={() => void importConfig(t)}>
          <Icon name="import" /> {t('welcome.importConfig')}
        </button>
      </div>
      <div className="welcome-note">
        <strong>{t('welcome.manualConnectTitle')}</strong>
        <span>{t('welcome.manualConnectText')}</span>
      </div>
      {hasTabs && (
        <button type="button" className="open-saved" onClick={() => setLayout({ home: false })}>
          {t('welcome.openSavedTabs')}
        </button>
      )}
      {toast && <p className={`welcome-status ${toast.type}`}>{toast.message}</p>}
      <ul className="welcome-features">
        {FEATURES.map((feature) => (
          <li key={feature}>
            <strong>{t(`welcome.feature${feature}Title`)}</strong>
            <span>{t(`welcome.feature${feature}Text`)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
