// The last relay tunnel failure per local port, from devices:tunnel: set on
// the state "error", cleared when a tunnel to that port opens.
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { corvix } from '../../../api';
import type { TunnelEvent } from '../../../api/commandContract';

export interface TunnelError {
  port: number;
  code: string;
  message: string;
}

const tunnelErrors = createStore<Record<number, TunnelError>>(() => ({}));

export function noteTunnelEvent({ state, port, code, message }: TunnelEvent): void {
  if (state === 'error') {
    tunnelErrors.setState({ [port]: { port, code, message } });
  } else if (state === 'open' && tunnelErrors.getState()[port]) {
    const { [port]: _cleared, ...rest } = tunnelErrors.getState();
    tunnelErrors.setState(rest, true);
  }
}

let listening = false;

/** The relay tunnel failure for `port`, if any; starts listening on first use. */
export function useTunnelError(port: number): TunnelError | null {
  if (!listening) {
    listening = true;
    void corvix.onDevicesTunnel(noteTunnelEvent).catch(() => (listening = false));
  }
  return useStore(tunnelErrors, (errors) => errors[port] ?? null);
}
