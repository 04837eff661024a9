import { useEffect, useSyncExternalStore } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { useWorkspace } from '../../workspace';
import { sessionActivity } from '../logic/activity';

/** The status dot of a tab: connection state plus "is-active" while output flows. */
export function SessionActivityDot({ tab, chip = false }: { tab: TabConfig; chip?: boolean }) {
  const { t } = useTranslation();
  const state = useWorkspace((s) => s.terminalStates[tab.id] ?? 'idle');
  const activity = useSyncExternalStore(
    (listener) => sessionActivity.subscribe(listener),
    () => sessionActivity.activityOf(tab.id),
  );
  const ftp = tab.shellType === 'ftp' || tab.shellType === 'ftps';
  const classes = ['status-dot'];
  if (chip) classes.push(state === 'connected' ? 'connected' : 'connecting');
  else if (state === 'connected' && !ftp) classes.push('connected');
  else if (state === 'connecting') classes.push('connecting');
  if (activity === 'active') classes.push('is-active');
  return <span className={classes.join(' ')} title={t(activity === 'active' ? 'sessionActivity.active' : 'sessionActivity.idle')} />;
}

/** Main window: feeds the tracker with every terminal's output and forgets closed tabs. */
export function useSessionActivityFeed(): void {
  const tabs = useWorkspace((s) => s.tabs);
  useEffect(() => {
    const stop = corvix.onTerminalOutput((terminalId: unknown) => {
      if (typeof terminalId === 'string') sessionActivity.noteTerminalOutput(terminalId);
    });
    return () => void stop.then((unsubscribe) => unsubscribe());
  }, []);
  useEffect(() => {
    const ids = new Set(tabs.map((tab) => tab.id));
    for (const tabId of Object.keys(sessionActivity.snapshot())) if (!ids.has(tabId)) sessionActivity.forgetTab(tabId);
  }, [tabs]);
}
