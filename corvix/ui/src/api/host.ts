import type { HostBridge } from './corvixApi';
import { createEventChannel } from './eventChannel';
import { createInvoke } from './ipc';
import { takeLaunchToken } from './launchToken';
import { createBrowserFacilities, createDesktopFacilities, type PathChooser } from './windowFacilities';

/** The desktop host serves the page at corvix://localhost/; anything else is the headless host. */
export function isDesktopHost(location: Pick<Location, 'protocol'>): boolean {
  return location.protocol === 'corvix:';
}

/** `inPageChooser` gives the browser's stand-in for the desktop's file choosers. */
export function connectHost(win: Window & typeof globalThis, inPageChooser: () => PathChooser | null): HostBridge {
  const desktop = isDesktopHost(win.location);
  const token = desktop ? null : takeLaunchToken(win);
  const events = createEventChannel({ win, desktop, token });
  const fetchImpl = win.fetch.bind(win);
  return {
    invoke: createInvoke(fetchImpl, token),
    subscribe: events.subscribe,
    broadcast: events.broadcast,
    note: events.note,
    facilities: desktop
      ? createDesktopFacilities(createInvoke(fetchImpl, null, '/__host/'), win)
      : createBrowserFacilities(win, inPageChooser),
  };
}
