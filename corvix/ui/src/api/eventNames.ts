import { NATIVE_EVENTS } from './commandContract';

// Every event name by key: the native side's, and the ones the page's own
// windows send each other.
export const EVENT_NAMES = {
  ...NATIVE_EVENTS,
  RDP_EXIT_FULLSCREEN: 'rdp:exit-fullscreen',
  RDP_HUD_COMMAND: 'rdp:hud-command',
  RDP_HUD_STATE: 'rdp:hud-state',
} as const;

export type EventKey = keyof typeof EVENT_NAMES;

/** What the page's own events carry. */
export interface PagePayloads {
  'rdp:exit-fullscreen': { tabId: string };
  'rdp:hud-command': { tabId: string; action: string };
  'rdp:hud-state': { tabId: string; fullscreen: boolean };
}
