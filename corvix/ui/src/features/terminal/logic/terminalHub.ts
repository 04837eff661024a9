import type { Unsubscribe } from '../../../api/eventChannel';

// Fans the three terminal events out to the panes that own each terminal id. A
// pane subscribes under its terminal id, waits for terminalEventsReady, and only
// then creates its session, so it sees the session's first output.

type TerminalEventSource = {
  onTerminalOutput(callback: (tabId: string, data: string) => void): Promise<Unsubscribe>;
  onTerminalExit(callback: (tabId: string, exitCode: number) => void): Promise<Unsubscribe>;
  onTerminalState(callback: (tabId: string, state: string) => void): Promise<Unsubscribe>;
};

type Routes<T> = Map<string, Set<{ handler: (value: T) => void }>>;

export interface TerminalHub {
  terminalEventsReady(): Promise<void>;
  subscribeTerminalOutput(terminalId: string, handler: (data: string) => void): () => void;
  subscribeTerminalExit(terminalId: string, handler: (exitCode: number) => void): () => void;
  subscribeTerminalState(terminalId: string, handler: (state: string) => void): () => void;
}

export function createTerminalHub(source: TerminalEventSource): TerminalHub {
  const output: Routes<string> = new Map();
  const exit: Routes<number> = new Map();
  const state: Routes<string> = new Map();
  let ready: Promise<void> | null = null;

  const register = (): Promise<void> =>
    (ready ??= (async () => {
      await source.onTerminalOutput((id, data) => deliver(output, id, data));
      await source.onTerminalExit((id, code) => deliver(exit, id, code));
      await source.onTerminalState((id, value) => deliver(state, id, value));
    })());

  return {
    terminalEventsReady: register,
    subscribeTerminalOutput: (id, handler) => route(output, id, handler),
    subscribeTerminalExit: (id, handler) => route(exit, id, handler),
    subscribeTerminalState: (id, handler) => route(state, id, handler),
  };
}

function deliver<T>(routes: Routes<T>, terminalId: string, value: T): void {
  const entries = routes.get(terminalId);
  if (!entries) return;
  for (const entry of [...entries]) entry.handler(value);
}

function route<T>(routes: Routes<T>, terminalId: string, handler: (value: T) => void): () => void {
  const entry = { handler };
  let entries = routes.get(terminalId);
  if (!entries) routes.set(terminalId, (entries = new Set()));
  entries.add(entry);
  return () => {
    const current = routes.get(terminalId);
    current?.delete(entry);
    if (current?.size === 0) routes.delete(terminalId);
  };
}
