import { useEffect, useRef } from 'react';
import { useTranslation } from '../../i18n/LanguageProvider';
import { shellTypeIcon } from '../../model/shellTypes';
import { useWorkspace } from '../../features/workspace';
import { useLayout } from '../store/layoutStore';
import { activateTab, disconnectChip, liveTabs } from '../store/tabActions';
import { Icon } from '../../components/Icon';
import { enterRdpFullscreen } from '../../features/rdp';
import { PlainPictureMark } from '../../features/desk';

/** One chip per connecting or connected tab, shown outside the home view. */
export function WorkspaceChips() {
  const { t } = useTranslation();
  const home = useLayout((state) => state.home);
  const tabs = useWorkspace((state) => state.tabs);
  const states = useWorkspace((state) => state.terminalStates);
  const activeTabId = useWorkspace((state) => state.activeTabId);
  const activeChip = useRef<HTMLDivElement>(null);
  const live = liveTabs(tabs, states);

  useEffect(() => {
    activeChip.current?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeTabId, states]);

  if (home || live.length === 0) return <div className="workspace-chips" />;
  // An RDP or desk tab with a session can go fullscreen from here.
  const activeLive = live.find((tab) => tab.id === activeTabId);
  const fullscreenable = activeLive !== undefined && (activeLive.shellType === 'rdp' || activeLive.shellType === 'desk');
  return (
    <div className="workspace-chips">
      {live.map((tab) => (
        <div
          key={tab.id}
          ref={tab.id === activeTabId ? activeChip : undefined}
          className={`chip${tab.id === activeTabId ? ' active' : ''}`}
          data-tab-id={tab.id}
          onClick={() => activateTab(tab.id)}
          onAuxClick={(event) => event.button === 1 && disconnectChip(tab.id)}
        >
          <span className="chip-icon">{tab.shellType && <Icon name={shellTypeIcon(tab.shellType)} />}</span>
          <span className="chip-name" title={tab.name}>
            {tab.name}
          </span>
          {tab.shellType === 'desk' && <PlainPictureMark tabId={tab.id} />}
          <span className={`dot ${states[tab.id]}`} title={t('sessionActivity.idle')} />
          <button
            type="button"
            className="chip-close"
            title={t('tabBar.workspaceCloseTab')}
            onClick={(event) => {
              event.stopPropagation();
              disconnectChip(tab.id);
            }}
          >
            <Icon name="close" />
          </button>
        </div>
      ))}
      {fullscreenable && (
        <button
          type="button"
          className="chips-fullscreen"
          title={t('rdp.enterFullscreen')}
          aria-label={t('rdp.enterFullscreen')}
          onClick={() => void enterRdpFullscreen(activeTabId!)}
        >
          <Icon name="fullscreen" />
        </button>
      )}
    </div>
  );
}
