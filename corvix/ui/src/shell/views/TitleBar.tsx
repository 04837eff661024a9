import { useTranslation } from '../../i18n/LanguageProvider';
import { setLayout } from '../store/layoutStore';
import { WorkspaceChips } from './WorkspaceChips';
import { Icon } from '../../components/Icon';
import { useAccount } from '../../features/account';

/** Signed out: sign in or register; signed in: the account and sync panel. */
function AccountButton() {
  const { t } = useTranslation();
  const signedIn = useAccount((state) => state.isLoggedIn);
  const label = signedIn ? t('sync.entryLabel') : `${t('login.loginLabel')} / ${t('login.registerTab')}`;
  return (
    <button
      type="button"
      className={signedIn ? 'dock-button language-toggle-btn sync-entry-btn' : 'dock-button language-toggle-btn'}
      data-action="account"
      title={label}
      aria-label={label}
      style={{ fontSize: 14 }}
      onClick={() => setLayout({ accountView: signedIn ? 'sync' : 'login' })}
    >
      <Icon name="user" />
    </button>
  );
}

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
          <AccountButton />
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
