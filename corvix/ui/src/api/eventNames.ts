import { NATIVE_EVENTS, type EventPayloads } from './commandContract';

// Every event name by key: the native side's, and the ones the page's own
// windows send each other.
export const EVENT_NAMES = {
  ...NATIVE_EVENTS,
  RDP_EXIT_FULLSCREEN: 'rdp:exit-fullscreen',
  RDP_HUD_COMMAND: 'rdp:hud-command',
  RDP_HUD_STATE: 'rdp:hud-state',
} as const;

export type EventKey = keyof typeof EVENT_NAMES;

/** Local event of the page's own link to the host (see eventChannel). */
export const CONNECTION_EVENT = 'events:connection';
export type ConnectionState = 'lost' | 'restored' | 'refused';

/**
 * What the page's own events carry, beside the contract's EventPayloads: the
 * broadcasts between its windows, and the state of its link to the host.
 */
export interface PagePayloads {
  'rdp:exit-fullscreen': { tabId: string };
  'rdp:hud-command': { tabId: string; action: string };
  'rdp:hud-state': { tabId: string; fullscreen: boolean };
  [CONNECTION_EVENT]: { state: ConnectionState };
}

/** The events the page's windows send each other. */
export type WindowEventName = Exclude<keyof PagePayloads, typeof CONNECTION_EVENT>;

/** Every event by name, the native side's and the page's own. */
export type Payloads = EventPayloads & PagePayloads;
export type EventName = keyof Payloads;

/** The envelope a subscriber of `E` gets: for a union of names, the union of their envelopes. */
export type EventOf<E extends EventName> = { [N in E]: { event: N; payload: Payloads[N] } }[E];
