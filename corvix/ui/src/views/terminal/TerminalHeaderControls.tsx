import type { TabConfig } from '../../model/types';

export interface TerminalHeaderControlsProps {
  /** The active tab; the controls show nothing for "rdp" and "desk" tabs. */
  tab: TabConfig;
}

/** The terminal tab's own controls in the header of the terminal area. */
export function TerminalHeaderControls(_props: TerminalHeaderControlsProps) {
  return null;
}
