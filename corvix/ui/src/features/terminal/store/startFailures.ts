// Why the last start of a terminal failed, until it starts again.
import { createStore } from 'zustand/vanilla';

export const startFailures = createStore<{ byTerminal: Readonly<Record<string, string>> }>(() => ({ byTerminal: {} }));

export function noteStartFailure(terminalId: string, message: string): void {
  startFailures.setState(({ byTerminal }) => ({ byTerminal: { ...byTerminal, [terminalId]: message } }));
}

export function clearStartFailure(terminalId: string): void {
  if (!(terminalId in startFailures.getState().byTerminal)) return;
  startFailures.setState(({ byTerminal }) => {
    const next = { ...byTerminal };
    delete next[terminalId];
    return { byTerminal: next };
  });
}
