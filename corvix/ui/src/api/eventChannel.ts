// One stream of named events for the page: native events from the host (desktop:
// delivered into the page as a "corvix-event" window event; headless: one
// WebSocket, terminal output in binary frames, everything else as JSON
// envelopes) and the front end's own window-to-window broadcasts.

import { CONNECTION_EVENT, type ConnectionState } from './eventNames';
import { addRoute, handlersOf, type HandlerRoutes } from './handlerRoutes';
import { readOutputFrame } from './outputFrame';
import { retryDelay, shouldRetry } from './reconnectRules';
import { WorkerSocket } from './workerSocket';

export interface EventEnvelope {
  event: string;
  payload: unknown;
}

export type EventHandler = (envelope: EventEnvelope) => void;
export type Unsubscribe = () => void;

export interface EventChannel {
  subscribe(event: string, handler: EventHandler): Promise<Unsubscribe>;
  /** Sends to every window of the front end, this one included. */
  broadcast(event: string, payload: unknown): void;
  /**
   * Sends a call whose answer nobody waits for: over the headless host's open
   * event stream, or to the desktop host's message handler. False where there
   * is neither (a stream that is down), and the caller makes the call itself.
   */
  note(command: string, payload: unknown): boolean;
}

export const DESKTOP_EVENT = 'corvix-event';
export const BROADCAST_CHANNEL = 'corvix';

/** The desktop host's message handler for notes. */
export const NOTE_HANDLER = 'corvixNote';

declare global {
  interface Window {
    __corvixDeliver?: (envelope: EventEnvelope | string) => void;
    /** The desktop host's message handlers. */
    webkit?: { messageHandlers?: Record<string, { postMessage(message: string): void } | undefined> };
  }
}

type PageWindow = Window & typeof globalThis;

export interface EventChannelOptions {
  win: PageWindow;
  /** Desktop host: events arrive in the page; otherwise over the headless WebSocket. */
  desktop: boolean;
  token: string | null;
  /** By default the socket lives in a worker where the page can start one. */
  WebSocketImpl?: typeof WebSocket;
  BroadcastChannelImpl?: typeof BroadcastChannel;
}

export function createEventChannel(options: EventChannelOptions): EventChannel {
  const { win } = options;
  const subscribers: HandlerRoutes<EventEnvelope> = new Map();

  function dispatch(envelope: EventEnvelope): void {
    for (const handler of handlersOf(subscribers, envelope.event)) {
      try {
        handler(envelope);
      } catch (error) {
        console.error(`[events] handler of ${envelope.event} failed`, error);
      }
    }
  }

  const receive = (message: unknown): void => {
    const envelope = readEnvelope(message);
    if (envelope) dispatch(envelope);
  };

  const stream: OpenStream = { socket: null };
  const nativeReady = options.desktop
    ? listenInPage(win, receive)
    : lazy(() => openSocket(win, options.token, options.WebSocketImpl ?? defaultSocket(win), receive, stream));

  const BroadcastImpl = options.BroadcastChannelImpl ?? win.BroadcastChannel;
  const windows = BroadcastImpl ? new BroadcastImpl(BROADCAST_CHANNEL) : null;
  if (windows) windows.onmessage = (message: MessageEvent) => receive(message.data);

  return {
    async subscribe(event, handler) {
      await nativeReady();
      return addRoute(subscribers, event, handler);
    },
    broadcast(event, payload) {
      const envelope = { event, payload };
      windows?.postMessage(envelope);
      dispatch(envelope);
    },
    note(command, payload) {
      const send = options.desktop ? win.webkit?.messageHandlers?.[NOTE_HANDLER] : stream.socket;
      if (!send) return false;
      const text = JSON.stringify({ command, payload });
      if ('postMessage' in send) send.postMessage(text);
      else send.send(text);
      return true;
    },
  };
}

/** The headless event stream while it is open and admitted (its token sent). */
interface OpenStream {
  socket: WebSocket | null;
}

function listenInPage(win: PageWindow, receive: (message: unknown) => void): () => Promise<void> {
  win.addEventListener(DESKTOP_EVENT, (event) => receive((event as CustomEvent).detail));
  // The host's shim may define the delivery function itself; this is the same contract.
  win.__corvixDeliver ??= (envelope) => {
    win.dispatchEvent(new CustomEvent(DESKTOP_EVENT, { detail: envelope }));
  };
  return () => Promise.resolve();
}

/** The connection event's name and states (typed with the page's events, eventNames.ts). */
export { CONNECTION_EVENT, type ConnectionState };

/**
 * Opens the headless host's event stream; resolves when it first opens. A
 * stream that closes later is opened again by itself (reconnectRules), and
 * each change is told as a CONNECTION_EVENT.
 */
function openSocket(
  win: PageWindow,
  token: string | null,
  SocketImpl: typeof WebSocket,
  receive: (message: unknown) => void,
  stream: OpenStream,
): Promise<void> {
  const told = (state: ConnectionState) => receive({ event: CONNECTION_EVENT, payload: { state } });
  return new Promise((resolve, reject) => {
    let opened = false;
    let attempt = 0;
    const connect = () => {
      const socket = new SocketImpl(`ws://${win.location.host}/__events`);
      socket.binaryType = 'arraybuffer';
      socket.onopen = () => {
        socket.send(token ?? '');
        stream.socket = socket;
        attempt = 0;
        if (!opened) {
          opened = true;
          resolve();
        } else {
          told('restored');
        }
      };
      socket.onerror = () => {
        if (!opened) reject(new Error('events: the event stream could not be opened'));
      };
      socket.onmessage = (message) => receive(message.data);
      socket.onclose = (event: CloseEvent) => {
        if (stream.socket === socket) stream.socket = null;
        if (!opened) return;
        if (attempt === 0) {
          console.warn('[events] the event stream closed');
          told('lost');
        }
        if (!shouldRetry(event.code)) {
          told('refused');
          return;
        }
        win.setTimeout(connect, retryDelay(attempt++));
      };
    };
    connect();
  });
}

function defaultSocket(win: PageWindow): typeof WebSocket {
  return typeof win.Worker === 'function' ? (WorkerSocket as unknown as typeof WebSocket) : win.WebSocket;
}

/** Runs the opener once, on first use, and hands every caller the same promise. */
function lazy(open: () => Promise<void>): () => Promise<void> {
  let opened: Promise<void> | null = null;
  return () => (opened ??= open());
}

function readEnvelope(message: unknown): EventEnvelope | null {
  if (message instanceof ArrayBuffer) return readOutputFrame(message);
  let value = message;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (typeof value !== 'object' || value === null) return null;
  const { event, payload } = value as Partial<EventEnvelope>;
  return typeof event === 'string' ? { event, payload: payload ?? null } : null;
}
