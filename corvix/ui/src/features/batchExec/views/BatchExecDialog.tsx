import { useMemo } from 'react';
import { corvix } from '../../../api';
import { pageStorage, workspaceStore } from '../../workspace';
import { batchTargets } from '../logic/batchExec';
import { BatchExecDialogView } from './BatchExecDialogView';

const runBatch = (tabIds: string[], command: string, maxConcurrency: number) =>
  corvix.sshBatchExec(tabIds, command, maxConcurrency);
const copyText = (text: string) => corvix.copyText(text);
// Where the page may not use its storage, the history lasts as long as the dialog.
const noStorage = { getItem: () => null, setItem: () => undefined };

/** The batch execution dialog over the workspace's SSH tabs, taken when it opens. */
export function BatchExecDialog({ onClose }: { onClose(): void }) {
  const targets = useMemo(() => {
    const { tabs, terminalStates } = workspaceStore.getState();
    return batchTargets(tabs, terminalStates);
  }, []);
  return (
    <BatchExecDialogView targets={targets} storage={pageStorage ?? noStorage} runBatch={runBatch} copyText={copyText} onClose={onClose} />
  );
}
