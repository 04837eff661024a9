import { useCallback, useEffect, useRef } from 'react';
import { failureText } from '../logic/failure';
import { newOpId } from '../logic/ids';
import { createProgressGate, itemRatio } from '../logic/progress';
import type { PaneEnv } from './paneEnv';

const PROGRESS_INTERVAL_MS = 60;

export interface BusyWork {
  /** Runs work under the busy card with the text; a failure shows in the banner. */
  runBusy(text: string, work: () => Promise<void>): Promise<void>;
  /** Starts following the progress of a copy of `total` items; returns its operation id. */
  startOp(total: number, name: string): string;
  endOp(): void;
}

/** The pane's busy card and the progress of its own copies. */
export function useBusyWork({ tab, deps, store }: PaneEnv): BusyWork {
  const currentOp = useRef('');
  const gate = useRef(createProgressGate(PROGRESS_INTERVAL_MS));

  useEffect(
    () =>
      deps.subscribeProgress((event) => {
        if (event.tabId !== tab.id || event.opId !== currentOp.current || currentOp.current === '') return;
        if (!gate.current.accepts(event)) return;
        store.setState(({ progress: now }) => ({
          progress: now && {
            ...now,
            name: event.current ? event.current : now.name,
            itemRatio: itemRatio(event),
            doneFiles: event.doneFiles,
            totalFiles: event.totalFiles,
          },
        }));
      }),
    [deps, tab.id, store],
  );

  const runBusy = useCallback(
    async (text: string, work: () => Promise<void>) => {
      store.setState({ busy: text });
      try {
        await work();
      } catch (error) {
        store.setState({ banner: failureText(error) });
      } finally {
        store.setState({ busy: null });
      }
    },
    [store],
  );
  const startOp = useCallback(
    (total: number, name: string) => {
      const opId = newOpId();
      currentOp.current = opId;
      gate.current.restart();
      store.setState({ progress: { opId, index: 0, total, name, itemRatio: -1 } });
      return opId;
    },
    [store],
  );
  const endOp = useCallback(() => {
    currentOp.current = '';
    store.setState({ progress: null });
  }, [store]);
  return { runBusy, startOp, endOp };
}
