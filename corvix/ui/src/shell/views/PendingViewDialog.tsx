import { useTranslation } from '../../i18n/LanguageProvider';
import { useWorkspace } from '../../features/workspace';
import { setLayout, showToast, useLayout } from '../store/layoutStore';
import { HostLibraryPanel, SshConfigImportDialog } from '../../features/hostLibrary';
import { TabSettingsDialog } from '../../features/tabSettings';
import { CmdAliasesPanel } from '../../features/terminal';
import { BatchExecDialog } from '../../features/batchExec';
import { PanelCloseButton } from '../../components/PanelCloseButton';
import { overlayHole } from '../../components/overlayHole';
import { useEscapeClose } from '../../components/escapeClose';

/** Stands in for a view that a later version brings (devices and others). */
export function PendingViewDialog() {
  const { t } = useTranslation();
  const pending = useLayout((state) => state.pendingView);
  const close = () => setLayout({ pendingView: null });
  useEscapeClose(close, pending !== null);
  if (!pending) return null;
  const name = t(pending.titleKey);
  return (
    <div className="overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="dialog pending-view" role="dialog" aria-label={name}>
        <PanelCloseButton onClick={close} />
        <h2>{name}</h2>
        <p>{t('placeholder.notAvailable', { name })}</p>
      </div>
    </div>
  );
}

/** The Tab Settings dialog of the tab it was opened for. */
export function TabSettingsSlot() {
  const tabId = useLayout((state) => state.tabSettingsFor);
  const exists = useWorkspace((state) => state.tabs.some((tab) => tab.id === tabId));
  if (!tabId || !exists) return null;
  return <TabSettingsDialog tabId={tabId} onClose={() => setLayout({ tabSettingsFor: null })} />;
}

/** The host library, the ~/.ssh/config import, the CMD aliases panel or batch execution. */
export function PanelViewSlot() {
  const { t } = useTranslation();
  const view = useLayout((state) => state.panelView);
  const close = () => setLayout({ panelView: null });
  const imported = (count: number) => {
    close();
    showToast({ type: 'success', message: t('sshImport.imported', { count }) });
  };
  if (view === 'hostLibrary') return <HostLibraryPanel onClose={close} />;
  if (view === 'sshImport') return <SshConfigImportDialog onClose={close} onImported={imported} />;
  if (view === 'cmdAliases') return <CmdAliasesPanel onClose={close} />;
  if (view === 'batchExec') return <BatchExecDialog onClose={close} />;
  return null;
}
