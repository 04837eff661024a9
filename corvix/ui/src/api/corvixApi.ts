import type { CommandResults } from './commandContract';
import { COMMAND_NAMES } from './commandNames';
import { buildArguments, COMMAND_METHODS, WHOLE_OBJECT, type CommandMethod, type CommandMethodName } from './commandMethods';
import type { EventChannel, Unsubscribe } from './eventChannel';
import { EVENT_NAMES, type EventKey, type EventName, type EventOf, type Payloads, type WindowEventName } from './eventNames';
import type { Invoke } from './ipc';
import { createRdpHudWindow, type RdpHudWindow } from './rdpHudWindow';
import type { PathDialogOptions, WindowFacilities } from './windowFacilities';

/** Which payload fields each subscription method hands its callback: named fields, the whole payload, or none. */
const SUBSCRIPTIONS = {
  onTerminalOutput: ['TERMINAL_OUTPUT', ['tabId', 'data']],
  onTerminalExit: ['TERMINAL_EXIT', ['tabId', 'exitCode']],
  onTerminalState: ['TERMINAL_STATE', ['tabId', 'state']],
  onRdpExit: ['RDP_EXIT', ['tabId']],
  onRdpExitFullscreen: ['RDP_EXIT_FULLSCREEN', ['tabId']],
  onRdpHudCommand: ['RDP_HUD_COMMAND', ['tabId', 'action']],
  onSshAuthPrompt: ['SSH_AUTH_PROMPT', 'payload'],
  onSshForwardProblem: ['SSH_FORWARD_PROBLEM', 'payload'],
  onExpectMatch: ['EXPECT_MATCH', 'payload'],
  onExpectTimeout: ['EXPECT_TIMEOUT', 'payload'],
  onDevicesTunnel: ['DEVICES_TUNNEL', 'payload'],
  onAssistRequest: ['ASSIST_REQUEST', 'payload'],
  onToTray: ['APP_TO_TRAY', []],
  onFromTray: ['APP_FROM_TRAY', []],
  onRequestExit: ['APP_REQUEST_EXIT', []],
  onCloseRequest: ['APP_CLOSE_REQUEST', []],
} as const satisfies Record<string, readonly [EventKey, readonly string[] | 'payload']>;

type CommandMethods = { [M in CommandMethodName]: CommandMethod<M> };

/** What an event carries: the native record or the page's own (never unknown: callbacks take it as they like). */
type PayloadOf<K extends EventKey> = Payloads[(typeof EVENT_NAMES)[K]];
type Known<P> = unknown extends P ? never : P;
type FieldsOf<P, F extends readonly string[]> = { [I in keyof F]: F[I] extends keyof P ? P[F[I]] : never };
type CallbackOf<E> = E extends readonly [infer K extends EventKey, infer F]
  ? F extends 'payload'
    ? (payload: Known<PayloadOf<K>>) => void
    : F extends readonly string[]
      ? (...values: FieldsOf<PayloadOf<K>, F>) => void
      : never
  : never;
type Subscriptions = { [S in keyof typeof SUBSCRIPTIONS]: (callback: CallbackOf<(typeof SUBSCRIPTIONS)[S]>) => Promise<Unsubscribe> };

export type CorvixApi = Omit<CommandMethods, 'rememberLoad' | 'rememberClear' | 'appLog'> &
  Subscriptions & {
    /** Sends dropped bytes to a remote path of the tab. */
    sftpUploadBytes(tabId: string, remotePath: string, bytes: ArrayBuffer): Promise<CommandResults['sftp_upload_bytes']>;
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
    /** The remembered login, or null, also when it cannot be read. */
    rememberLoad(): Promise<CommandResults['auth_remember_load']>;
    rememberClear(): Promise<void>;
    appLog(level: string, message: string): void;
    /** Acknowledges terminal output without an answer to wait for. */
    noteTerminalOutput(tabId: string, chars: number): void;
    emitRdpHudState(tabId: string, fullscreen: boolean): void;
    /** Subscribes to any event by name; the handler gets the envelope {event, payload}, the payload typed by the event. */
    subscribe<E extends EventName>(event: E, handler: (envelope: EventOf<E>) => void): Promise<Unsubscribe>;
    /** Sends one of the page's own events to every window of the front end, this one included. */
    broadcast<E extends WindowEventName>(event: E, payload: Payloads[E]): void;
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

  const call = api as CommandMethods;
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
  // The channel hands on each envelope as it came: its payload is what the
  // contract (or the page's own map, eventNames.ts) says the event carries.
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
