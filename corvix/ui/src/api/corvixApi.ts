import { COMMAND_NAMES } from './commandNames';
import { buildArguments, COMMAND_METHODS, WHOLE_OBJECT, type CommandMethodName } from './commandMethods';
import type { EventChannel, EventHandler, Unsubscribe } from './eventChannel';
import { EVENT_NAMES, type EventKey } from './eventNames';
import type { Invoke } from './ipc';
import { createRdpHudWindow, type RdpHudWindow } from './rdpHudWindow';
import type { PathDialogOptions, WindowFacilities } from './windowFacilities';

export type CommandMethod = (...args: unknown[]) => Promise<unknown>;
type Callback = (...values: never[]) => void;
type SubscriptionMethod = (callback: Callback) => Promise<Unsubscribe>;

/** Which payload fields each subscription method hands its callback: named fields, the whole payload, or none. */
const SUBSCRIPTIONS = {
  onTerminalOutput: ['TERMINAL_OUTPUT', ['tabId', 'data']],
  onTerminalExit: ['TERMINAL_EXIT', ['tabId', 'exitCode']],
  onTerminalState: ['TERMINAL_STATE', ['tabId', 'state']],
  onRdpExit: ['RDP_EXIT', ['tabId']],
  onRdpExitFullscreen: ['RDP_EXIT_FULLSCREEN', ['tabId']],
  onRdpHudCommand: ['RDP_HUD_COMMAND', ['tabId', 'action']],
  onSshAuthPrompt: ['SSH_AUTH_PROMPT', 'payload'],
  onExpectMatch: ['EXPECT_MATCH', 'payload'],
  onExpectTimeout: ['EXPECT_TIMEOUT', 'payload'],
  onDevicesTunnel: ['DEVICES_TUNNEL', 'payload'],
  onToTray: ['APP_TO_TRAY', []],
  onFromTray: ['APP_FROM_TRAY', []],
  onRequestExit: ['APP_REQUEST_EXIT', []],
} as const satisfies Record<string, readonly [EventKey, readonly string[] | 'payload']>;

export type CorvixApi = Record<CommandMethodName | 'sftpUploadBytes', CommandMethod> &
  Record<keyof typeof SUBSCRIPTIONS, SubscriptionMethod> & {
    /** The RDP toolbar window of a tab; rejects where the host cannot open windows. */
    createRdpHudWindow(tabId: string, host: string, lang: string, theme: string, fullscreen?: boolean): Promise<RdpHudWindow>;
    /** The host's folder chooser: the chosen path, or null. */
    selectDirectory(): Promise<string | null>;
    /** The host's file chooser, with options.defaultPath and options.filters. */
    selectFile(options?: PathDialogOptions): Promise<string | null>;
    /** The host's save dialog, with a suggested defaultPath and filters. */
    saveFile(options?: PathDialogOptions): Promise<string | null>;
    copyText(text: string): Promise<void>;
    readClipboard(): Promise<string>;
    rememberLoad(): Promise<unknown>;
    rememberClear(): Promise<void>;
    appLog(level: string, message: string): void;
    /** Acknowledges terminal output without an answer to wait for. */
    noteTerminalOutput(tabId: string, chars: number): void;
    emitRdpHudState(tabId: string, fullscreen: boolean): void;
    /** Subscribes to any event by name; the handler gets the envelope {event, payload}. */
    subscribe(event: string, handler: EventHandler): Promise<Unsubscribe>;
    broadcast(event: string, payload: unknown): void;
  };

export interface HostBridge extends EventChannel {
  invoke: Invoke;
  facilities: WindowFacilities;
}

export function createCorvixApi(host: HostBridge): CorvixApi {
  const api: Record<string, unknown> = {};

  for (const [method, [key, params]] of Object.entries(COMMAND_METHODS)) {
    const command = COMMAND_NAMES[key];
    api[method] =
      params === WHOLE_OBJECT
        ? (args: unknown) => host.invoke(command, args)
        : (...values: unknown[]) => host.invoke(command, buildArguments(params, values));
  }

  // Dropped files have no local path: the bytes are the body, the arguments headers.
  api.sftpUploadBytes = (tabId: string, remotePath: string, bytes: ArrayBuffer) =>
    host.invoke(COMMAND_NAMES.SFTP_UPLOAD_BYTES, bytes, {
      headers: {
        'content-type': 'application/octet-stream',
        'x-tab-id': encodeURIComponent(tabId),
        'x-remote-path': encodeURIComponent(remotePath),
      },
    });

  const call = api as Record<CommandMethodName, CommandMethod>;
  const rememberLoad = call.rememberLoad;
  const rememberClear = call.rememberClear;
  const appLog = call.appLog;
  api.rememberLoad = () => rememberLoad().catch(() => null);
  api.rememberClear = () => rememberClear().then(
    () => undefined,
    () => undefined,
  );
  api.appLog = (level: string, message: string) => {
    appLog(level, message).catch(() => undefined);
  };
  // Acknowledgements of terminal output go over the event stream where there
  // is one: a round trip each would slow the output they let through.
  api.noteTerminalOutput = (tabId: string, chars: number) => {
    if (!host.note(COMMAND_NAMES.TERMINAL_ACK, { tabId, chars })) call.acknowledgeTerminalOutput(tabId, chars).catch(() => undefined);
  };

  for (const [method, [key, fields]] of Object.entries(SUBSCRIPTIONS)) {
    api[method] = (callback: (...values: unknown[]) => void) =>
      host.subscribe(EVENT_NAMES[key], ({ payload }) => {
        if (fields === 'payload') callback(payload);
        else callback(...fields.map((field) => (payload as Record<string, unknown> | null)?.[field]));
      });
  }

  api.emitRdpHudState = (tabId: string, fullscreen: boolean) =>
    host.broadcast(EVENT_NAMES.RDP_HUD_STATE, { tabId, fullscreen });
  api.subscribe = host.subscribe;
  api.broadcast = host.broadcast;

  const { facilities } = host;
  api.createRdpHudWindow = (tabId: string, label: string, lang: string, theme: string, fullscreen = true) =>
    createRdpHudWindow(facilities, tabId, label, lang, theme, fullscreen);
  api.selectDirectory = () => facilities.choosePath('openFolder', {});
  api.selectFile = (options: PathDialogOptions = {}) => facilities.choosePath('openFile', options);
  api.saveFile = (options: PathDialogOptions = {}) => facilities.choosePath('saveFile', options);
  api.copyText = (text: string) => facilities.copyText(text);
  api.readClipboard = () => facilities.readClipboard();

  return api as CorvixApi;
}
