import { useTranslation } from '../../i18n/LanguageProvider';
import { setLayout } from '../store/layoutStore';
import { WorkspaceChips } from './WorkspaceChips';
import { Icon } from '../../components/Icon';

export function TitleBar({ version }: { version: string | null }) {
  const { t } = useTranslation();
  // The window manager's frame moves, resizes and closes the desktop window, so
  // this bar carries no window buttons of its own.
  return (
    <header className="title-bar">
      <div className="title-left">
        <span className="app-icon" aria-hidden="true">
          Z
        </span>
        <span className="app-title">{t('app.emptyTitle')}</span>
      </div>
      <WorkspaceChips />
      <div className="title-right">
        <span className="version-badge" title="ZembrikShell">
          v{version ?? '…'}
        </span>
        <div className="action-dock">
          <button
            type="button"
            className="dock-button"
            title={`${t('login.loginLabel')} / ${t('login.registerTab')}`}
            onClick={() => setLayout({ pendingView: { titleKey: 'commandPalette.login' } })}
          >
            <Icon name="user" />
          </button>
          <button
            type="button"
            className="dock-button"
            data-action="settings"
            title={t('appSettings.open')}
            aria-label={t('appSettings.open')}
            onClick={() => setLayout({ settingsOpen: true })}
          >
            <Icon name="settings" />
          </button>
          <button
            type="button"
            className="dock-button"
            data-action="help"
            title={t('help.label')}
            aria-label={t('help.label')}
            onClick={() => setLayout({ helpOpen: true })}
          >
            ?
          </button>
          <button
            type="button"
            className="dock-button"
            data-action="palette"
            title={t('commandPalette.title')}
            aria-label={t('commandPalette.title')}
            onClick={() => setLayout({ paletteOpen: true })}
          >
            <Icon name="palette" />
          </button>
        </div>
      </div>
    </header>
  );
}
