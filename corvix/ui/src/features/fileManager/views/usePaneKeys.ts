import { useEffect, useRef } from 'react';
import type { RemoteEntry } from '../logic/entries';
import { sidesOf } from '../logic/shownSides';
import type { PaneStore } from '../store/paneStore';
import type { FileOperations } from './useFileOperations';
import type { Transfers } from './useTransfers';

type KeyAction = 'paste' | 'cut' | 'copy' | 'duplicate' | 'move' | 'download' | 'rename' | 'delete' | 'properties';

const CTRL_KEYS: Record<string, KeyAction> = { v: 'paste', x: 'cut', c: 'copy' };
const PLAIN_KEYS: Record<string, KeyAction> = { F5: 'download', F2: 'rename', F8: 'delete', F9: 'properties' };

function actionOf(event: KeyboardEvent, ctrl: boolean): KeyAction | undefined {
  if (ctrl && !event.shiftKey) return CTRL_KEYS[event.key.toLowerCase()];
  if (event.shiftKey && event.key === 'F5') return 'duplicate';
  if (event.shiftKey && event.key === 'F6') return 'move';
  if (!event.shiftKey && !ctrl) return PLAIN_KEYS[event.key];
  return undefined;
}

/** The pane's keys: select-all on the side pressed last, the rest on the highlighted remote row when the remote side was. */
export function usePaneKeys(store: PaneStore, ops: FileOperations, { downloadEntries }: Transfers) {
  const current: Record<KeyAction, (row: RemoteEntry | null) => void> = {
    paste: () => ops.paste(),
    cut: (row) => ops.putOnClipboard('cut', row),
    copy: (row) => ops.putOnClipboard('copy', row),
    duplicate: (row) => row && ops.duplicate(row),
    move: (row) => row && ops.move(row),
    download: (row) => row && !row.is_dir && downloadEntries([row]),
    rename: (row) => row && ops.rename(row),
    delete: (row) => row && ops.deleteRemote(row),
    properties: (row) => row && store.setState({ properties: row }),
  };
  const actions = useRef(current);
  actions.current = current;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.isContentEditable)) return;
      const ctrl = event.ctrlKey || event.metaKey;
      const state = store.getState();
      if (ctrl && event.key.toLowerCase() === 'a') {
        event.preventDefault();
        return state.toggleAll(state.lastSide);
      }
      if (state.lastSide !== 'remote') return;
      const row = sidesOf(state).remote.highlighted;
      const action = actionOf(event, ctrl);
      if (!action || (action !== 'paste' && !row)) return;
      event.preventDefault();
      actions.current[action](row);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);
}
