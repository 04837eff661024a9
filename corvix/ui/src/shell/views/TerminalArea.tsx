import { useTranslation } from '../../i18n/LanguageProvider';
import type { TabConfig } from '../../model/types';
import { shellTypeIcon, shellTypeLabelKey } from '../../model/shellTypes';
import { useWorkspace } from '../../features/workspace';
import { TerminalHeaderControls } from '../../features/terminal';
import { TerminalTabView } from '../../features/terminal';
import { InlineStatus, UpdateBar } from '../../features/help';
import { FileManager } from '../../features/fileManager';
import { exitRdpFullscreen, RdpHeaderControls, RdpPane, useFullscreenTab } from '../../features/rdp';
import { DeskPane } from '../../features/desk';
import { useEffect, useState } from 'react';
import { useLayout } from '../store/layoutStore';
import { isTerminalKind } from '../store/tabActions';
import { PersistWarning } from './PersistWarning';
import { Icon } from '../../components/Icon';
import { SplitControls } from './SplitControls';
import { WelcomeView } from './WelcomeView';

const isRdp = (tab: TabConfig) => tab.shellType === 'rdp';
const isDesk = (tab: TabConfig) => tab.shellType === 'desk';
const leaveFullscreen = () => void exitRdpFullscreen();

/** The right side of the body: the home view or the active tab, under the update bar. */
export function TerminalArea() {
  const { t } = useTranslation();
  const home = useLayout((state) => state.home);
  const tabs = useWorkspace((state) => state.tabs);
  const activeTabId = useWorkspace((state) => state.activeTabId);
  const active = tabs.find((tab) => tab.id === activeTabId);
  const showHome = home || !active;
  // The file manager over an SSH tab's terminal; switching tabs hides it.
  const [filesOpen, setFilesOpen] = useState(false);
  useEffect(() => setFilesOpen(false), [activeTabId]);
  const ssh = active?.shellType === 'ssh';
  const fullscreenTab = useFullscreenTab();
  return (
    <main className="terminal-area">
      <UpdateBar />
      <InlineStatus />
      {showHome && <PersistWarning inHeader={false} />}
      {showHome && <WelcomeView />}
      {!showHome && (
        <header className="tab-header">
          <span className="icon">{active.shellType && <Icon name={shellTypeIcon(active.shellType)} />}</span>
          <span className="tab-header-name">{active.name}</span>
          {active.neverClose && (
            <span className="tab-header-lock" data-testid="tab-header-lock" title={t('terminal.headerNeverClose')} aria-label={t('terminal.headerNeverClose')}>
              <Icon name="lock" />
            </span>
          )}
          <span className="tab-header-kind">{active.shellType ? t(shellTypeLabelKey(active.shellType)) : ''}</span>
          <PersistWarning inHeader />
          {ssh && (
            <button type="button" className="tab-header-files" aria-pressed={filesOpen} onClick={() => setFilesOpen(!filesOpen)}>
              {t('sftp.files')}
            </button>
          )}
          {isTerminalKind(active) && <TerminalHeaderControls tab={active} />}
          {isTerminalKind(active) && <SplitControls tab={active} />}
          {active.shellType === 'rdp' && <RdpHeaderControls tab={active} />}
        </header>
      )}
      {tabs.filter(isTerminalKind).map((tab) => (
        <div key={tab.id} className="tab-slot" hidden={showHome || tab.id !== activeTabId}>
          <TerminalTabView tab={tab} active={!showHome && tab.id === activeTabId} />
        </div>
      ))}
      {tabs.filter(isRdp).map((tab) => (
        <div
          key={tab.id}
          className={tab.id === fullscreenTab ? 'tab-slot rdp-fs-wrapper' : 'tab-slot'}
          hidden={showHome || tab.id !== activeTabId}
        >
          <RdpPane tab={tab} active={!showHome && tab.id === activeTabId} />
        </div>
      ))}
      {tabs.filter(isDesk).map((tab) => (
        <div
          key={tab.id}
          className={tab.id === fullscreenTab ? 'tab-slot rdp-fs-wrapper' : 'tab-slot'}
          hidden={showHome || tab.id !== activeTabId}
        >
          <DeskPane
            tab={tab}
            active={!showHome && tab.id === activeTabId}
            isFullscreen={tab.id === fullscreenTab}
            onExitFullscreen={leaveFullscreen}
          />
        </div>
      ))}
      {!showHome && ssh && filesOpen && (
        <div className="file-manager-slot">
          <FileManager tab={active} onClose={() => setFilesOpen(false)} />
        </div>
      )}
      {!showHome && (active.shellType === 'ftp' || active.shellType === 'ftps') && <FileManager tab={active} />}
      {!showHome && !isTerminalKind(active) && !isRdp(active) && !isDesk(active) && active.shellType !== 'ftp' && active.shellType !== 'ftps' && (
        <div className="kind-placeholder" data-kind={active.shellType}>
          <span className="icon"><Icon name={shellTypeIcon(active.shellType!)} /></span>
          <p>{t('placeholder.notAvailable', { name: t(shellTypeLabelKey(active.shellType!)) })}</p>
        </div>
      )}
    </main>
  );
}
