import type { HostBridge } from './corvixApi';
import { createEventChannel } from './eventChannel';
import { createInvoke } from './ipc';
import { takeLaunchToken } from './launchToken';

/** The desktop host serves the page at corvix://localhost/; anything else is the headless host. */
export function isDesktopHost(location: Pick<Location, 'protocol'>): boolean {
  return location.protocol === 'corvix:';
}

export function connectHost(win: Window & typeof globalThis): HostBridge {
  const desktop = isDesktopHost(win.location);
  const token = desktop ? null : takeLaunchToken(win);
  const events = createEventChannel({ win, desktop, token });
  return {
    invoke: createInvoke(win.fetch.bind(win), token),
    subscribe: events.subscribe,
    broadcast: events.broadcast,
    clipboard: win.navigator.clipboard,
  };
}
