import '@xterm/xterm/css/xterm.css';
import './terminal.css';
import { MAIN_PANE, terminalIdsOf } from '../../../model/panes';
import type { TabConfig } from '../../../model/types';
import { workspaceStore } from '../../workspace';
import { ComposeFooter } from './ComposeFooter';
import { TerminalPane } from './TerminalPane';

export interface TerminalTabViewProps {
  /** A terminal-kind tab (not rdp, desk, ftp or ftps). */
  tab: TabConfig;
  /** The tab is the one shown in the terminal area. */
  active: boolean;
}

/** The panes of one terminal tab and the footer under them. */
export function TerminalTabView({ tab, active }: TerminalTabViewProps) {
  const layout = tab.splitLayout;
  const paneIds = layout && layout.panes.length > 1 ? layout.panes : [MAIN_PANE];
  const activePane = layout && layout.panes.length > 1 ? layout.activePaneId : MAIN_PANE;
  const terminalIds = terminalIdsOf(tab);
  return (
    <div className="terminal-tab" data-tab-id={tab.id} data-active={active}>
      <div className={`terminal-panes split-${layout?.orientation ?? 'none'}`}>
        {terminalIds.map((terminalId, index) => (
          <div
            key={terminalId}
            className="terminal-pane-slot"
            data-pane-active={paneIds[index] === activePane}
            onMouseDownCapture={() => {
              if (paneIds[index] !== activePane) workspaceStore.getState().setActivePane(tab.id, paneIds[index]);
            }}
          >
            <TerminalPane tab={tab} terminalId={terminalId} active={active && paneIds[index] === activePane} />
          </div>
        ))}
      </div>
      {active && <ComposeFooter tab={tab} />}
    </div>
  );
}
