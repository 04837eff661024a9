import { useTranslation } from '../../i18n/LanguageProvider';
import { useWorkspace } from '../../stores/workspaceStore';
import { setLayout, useLayout } from './layoutStore';
import { PanelCloseButton } from './PanelCloseButton';

/** Stands in for a view that a later version brings (sign-in, aliases, batch execution and others). */
export function PendingViewDialog() {
  const { t } = useTranslation();
  const pending = useLayout((state) => state.pendingView);
  if (!pending) return null;
  const close = () => setLayout({ pendingView: null });
  const name = t(pending.titleKey);
  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="dialog pending-view" role="dialog" aria-label={name}>
        <PanelCloseButton onClick={close} />
        <h2>{name}</h2>
        <p>{t('placeholder.notAvailable', { name })}</p>
      </div>
    </div>
  );
}

/** Stands in for the Tab Settings dialog of a tab. */
export function TabSettingsSlot() {
  const { t } = useTranslation();
  const tabId = useLayout((state) => state.tabSettingsFor);
  const name = useWorkspace((state) => state.tabs.find((tab) => tab.id === tabId)?.name);
  if (!tabId || name === undefined) return null;
  const close = () => setLayout({ tabSettingsFor: null });
  const title = t('tabBar.contextSettings');
  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="dialog pending-view" role="dialog" aria-label={title} data-tab-id={tabId}>
        <PanelCloseButton onClick={close} />
        <h2>{title}</h2>
        <p>{t('placeholder.tabSettings', { name })}</p>
      </div>
    </div>
  );
}
