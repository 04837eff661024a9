import type { TabConfig } from '../../model/types';
import { terminalIdsOf } from '../../model/panes';

export interface TerminalTabViewProps {
  /** A terminal-kind tab (not rdp, desk, ftp or ftps). */
  tab: TabConfig;
  /** The tab is the one shown in the terminal area. */
  active: boolean;
}

/** The panes of one terminal tab and the footer under them. */
export function TerminalTabView({ tab, active }: TerminalTabViewProps) {
  return (
    <div className="terminal-tab" data-tab-id={tab.id} data-active={active}>
      {terminalIdsOf(tab).map((terminalId) => (
        <div key={terminalId} className="terminal-pane" data-terminal-id={terminalId} />
      ))}
    </div>
  );
}
