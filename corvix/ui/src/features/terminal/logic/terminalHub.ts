import type { CorvixApi } from '../../../api';
import { addRoute, handlersOf, type HandlerRoutes } from '../../../api/handlerRoutes';

// Fans the three terminal events out to the panes that own each terminal id. A
// pane subscribes under its terminal id, waits for terminalEventsReady, and only
// then creates its session, so it sees the session's first output.

// noteTerminalOutput sends an acknowledgement without waiting for it to be
// taken; acknowledgeTerminalOutput settles once the native side has taken it.
type TerminalEventSource = Pick<
  CorvixApi,
  'onTerminalOutput' | 'onTerminalExit' | 'onTerminalState' | 'noteTerminalOutput' | 'acknowledgeTerminalOutput'
>;

/** Acknowledgements are sent once this much has gathered, or at the end of the turn. */
export const ACK_BATCH = 256 * 1024;

export interface TerminalHub {
  terminalEventsReady(): Promise<void>;
  subscribeTerminalOutput(terminalId: string, handler: (data: string) => void): () => void;
  subscribeTerminalExit(terminalId: string, handler: (exitCode: number) => void): () => void;
  subscribeTerminalState(terminalId: string, handler: (state: string) => void): () => void;
  /** The widget has parsed this many UTF-16 code units of the terminal's output. */
  acknowledge(terminalId: string, chars: number): void;
  /** Sends every gathered acknowledgement now; settles once the native side has taken them. */
  flushAcknowledgements(): Promise<void>;
}

export function createTerminalHub(source: TerminalEventSource): TerminalHub {
  const output: HandlerRoutes<string> = new Map();
  const exit: HandlerRoutes<number> = new Map();
  const state: HandlerRoutes<string> = new Map();
  let ready: Promise<void> | null = null;
  const unsent = new Map<string, number>();
  let flushTimer: ReturnType<typeof setTimeout> | null = null;

  const take = (id: string): number => {
    const chars = unsent.get(id) ?? 0;
    unsent.delete(id);
    return chars;
  };
  const note = (id: string): void => {
    const chars = take(id);
    if (chars > 0) source.noteTerminalOutput(id, chars);
  };
  const noteAll = (): void => {
    flushTimer = null;
    [...unsent.keys()].forEach(note);
  };
  const flushAcknowledgements = async (): Promise<void> => {
    if (flushTimer !== null) clearTimeout(flushTimer);
    flushTimer = null;
    await Promise.all(
      [...unsent.keys()].map((id) => {
        const chars = take(id);
        return chars > 0 ? source.acknowledgeTerminalOutput(id, chars).catch(() => undefined) : undefined;
      }),
    );
  };
  const acknowledge = (id: string, chars: number): void => {
    if (chars <= 0) return;
    const gathered = (unsent.get(id) ?? 0) + chars;
    unsent.set(id, gathered);
    if (gathered >= ACK_BATCH) note(id);
    else flushTimer ??= setTimeout(noteAll, 0);
  };

  const register = (): Promise<void> =>
    (ready ??= (async () => {
      await source.onTerminalOutput((id, data) => {
        if (!deliver(output, id, data)) acknowledge(id, data.length);
      });
      await source.onTerminalExit((id, code) => deliver(exit, id, code));
      await source.onTerminalState((id, value) => deliver(state, id, value));
    })());

  return {
    terminalEventsReady: register,
    subscribeTerminalOutput: (id, handler) => addRoute(output, id, handler),
    subscribeTerminalExit: (id, handler) => addRoute(exit, id, handler),
    subscribeTerminalState: (id, handler) => addRoute(state, id, handler),
    acknowledge,
    flushAcknowledgements,
  };
}

/** Whether any handler took the value. */
function deliver<T>(routes: HandlerRoutes<T>, terminalId: string, value: T): boolean {
  let taken = false;
  for (const handler of handlersOf(routes, terminalId)) {
    handler(value);
    taken = true;
  }
  return taken;
}
