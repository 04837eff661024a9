import { useEffect, useState } from 'react';
import { useTranslation } from '../../i18n/LanguageProvider';
import { hostWindow } from '../logic/hostWindow';
import { setLayout } from '../store/layoutStore';
import { WorkspaceChips } from './WorkspaceChips';

export function TitleBar({ version }: { version: string | null }) {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (!hostWindow.ownsWindow) return;
    const read = () => void hostWindow.isMaximized().then(setMaximized, () => undefined);
    read();
    return hostWindow.onResizeOrMove(read);
  }, []);

  const ignore = () => undefined;
  return (
    <header className="title-bar" data-drag-region="">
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
            👤
          </button>
          <button
            type="button"
            className="dock-button"
            data-action="settings"
            title={t('appSettings.open')}
            aria-label={t('appSettings.open')}
            onClick={() => setLayout({ settingsOpen: true })}
          >
            ⚙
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
            ⌘
          </button>
        </div>
        {hostWindow.ownsWindow && (
        <div className="window-buttons">
          <button type="button" title={t('titleBar.minimize')} onClick={() => hostWindow.minimize().catch(ignore)}>
            –
          </button>
          <button
            type="button"
            title={t(maximized ? 'titleBar.restore' : 'titleBar.maximize')}
            onClick={() => hostWindow.toggleMaximize().catch(ignore)}
          >
            {maximized ? '❐' : '□'}
          </button>
          <button type="button" className="close" title={t('titleBar.close')} onClick={() => hostWindow.close().catch(ignore)}>
            ×
          </button>
        </div>
        )}
      </div>
    </header>
  );
}
