import type { Unsubscribe } from '../../../api/eventChannel';
import { addRoute, handlersOf, type HandlerRoutes } from '../../../api/handlerRoutes';

// Fans the three terminal events out to the panes that own each terminal id. A
// pane subscribes under its terminal id, waits for terminalEventsReady, and only
// then creates its session, so it sees the session's first output.

type TerminalEventSource = {
  onTerminalOutput(callback: (tabId: string, data: string) => void): Promise<Unsubscribe>;
  onTerminalExit(callback: (tabId: string, exitCode: number) => void): Promise<Unsubscribe>;
  onTerminalState(callback: (tabId: string, state: string) => void): Promise<Unsubscribe>;
};

export interface TerminalHub {
  terminalEventsReady(): Promise<void>;
  subscribeTerminalOutput(terminalId: string, handler: (data: string) => void): () => void;
  subscribeTerminalExit(terminalId: string, handler: (exitCode: number) => void): () => void;
  subscribeTerminalState(terminalId: string, handler: (state: string) => void): () => void;
}

export function createTerminalHub(source: TerminalEventSource): TerminalHub {
  const output: HandlerRoutes<string> = new Map();
  const exit: HandlerRoutes<number> = new Map();
  const state: HandlerRoutes<string> = new Map();
  let ready: Promise<void> | null = null;

  const register = (): Promise<void> =>
    (ready ??= (async () => {
      await source.onTerminalOutput((id, data) => deliver(output, id, data));
      await source.onTerminalExit((id, code) => deliver(exit, id, code));
      await source.onTerminalState((id, value) => deliver(state, id, value));
    })());

  return {
    terminalEventsReady: register,
    subscribeTerminalOutput: (id, handler) => addRoute(output, id, handler),
    subscribeTerminalExit: (id, handler) => addRoute(exit, id, handler),
    subscribeTerminalState: (id, handler) => addRoute(state, id, handler),
  };
}

function deliver<T>(routes: HandlerRoutes<T>, terminalId: string, value: T): void {
  for (const handler of handlersOf(routes, terminalId)) handler(value);
}
