// The events the API object offers subscription methods for. Other events
// ("sftp:op-progress", "desk:exit-fullscreen", "assist:request", "rdp:hud-state")
// are subscribed by name where they are used.
export const EVENT_NAMES = {
  TERMINAL_OUTPUT: 'terminal:output',
  TERMINAL_EXIT: 'terminal:exit',
  TERMINAL_STATE: 'terminal:state',
  RDP_EXIT: 'rdp:exit',
  RDP_EXIT_FULLSCREEN: 'rdp:exit-fullscreen',
  RDP_HUD_COMMAND: 'rdp:hud-command',
  RDP_HUD_STATE: 'rdp:hud-state',
  APP_TO_TRAY: 'app:to-tray',
  APP_FROM_TRAY: 'app:from-tray',
  APP_REQUEST_EXIT: 'app:request-exit',
  SSH_AUTH_PROMPT: 'ssh:auth-prompt',
  EXPECT_MATCH: 'expect:match',
  EXPECT_TIMEOUT: 'expect:timeout',
  DEVICES_TUNNEL: 'devices:tunnel',
} as const;

export type EventKey = keyof typeof EVENT_NAMES;
