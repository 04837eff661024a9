// The worker's half of WorkerSocket: holds the event stream's socket, decodes
// output frames, and hands the page what arrived while it was busy in one
// message, with consecutive output of one terminal joined into pieces of at
// most MOST_JOINED. One batch at a time is with the page ("taken" asks for the
// next), so a busy page takes fewer, larger pieces.
import { readOutputFrame, type OutputEnvelope } from './outputFrame';

export type SocketWorkerRequest =
  | { kind: 'open'; url: string }
  | { kind: 'send'; text: string }
  | { kind: 'close' }
  /** The page has dispatched the last batch. */
  | { kind: 'taken' };

/**
 * Joined output stays at most this long (UTF-16 units): the page acknowledges
 * each piece once parsed, so the host resumes a held terminal while the rest
 * of a batch is still being parsed.
 */
export const MOST_JOINED = 1 << 20;

export type RelayedMessage = string | OutputEnvelope;

export type SocketWorkerReport =
  | { kind: 'open' }
  | { kind: 'error' }
  | { kind: 'messages'; messages: RelayedMessage[] }
  | { kind: 'close'; code: number; reason: string };

/** Answers the page's requests; `report` posts to the page. */
export function createSocketRelay(
  report: (message: SocketWorkerReport) => void,
  SocketImpl: typeof WebSocket = WebSocket,
): (request: SocketWorkerRequest) => void {
  let socket: WebSocket | null = null;
  let batch: RelayedMessage[] = [];
  let handedOver = false;

  const flush = (): void => {
    if (batch.length === 0) return;
    report({ kind: 'messages', messages: batch });
    batch = [];
    handedOver = true;
  };

  const take = (message: RelayedMessage): void => {
    const last = batch[batch.length - 1];
    if (
      typeof message === 'object' &&
      typeof last === 'object' &&
      last.payload.tabId === message.payload.tabId &&
      last.payload.data.length + message.payload.data.length <= MOST_JOINED
    ) {
      batch[batch.length - 1] = { ...last, payload: { tabId: last.payload.tabId, data: last.payload.data + message.payload.data } };
    } else {
      batch.push(message);
    }
    if (!handedOver) flush();
  };

  const open = (url: string): void => {
    const opened = new SocketImpl(url);
    opened.binaryType = 'arraybuffer';
    socket = opened;
    opened.onopen = () => report({ kind: 'open' });
    opened.onerror = () => report({ kind: 'error' });
    opened.onmessage = ({ data }: MessageEvent<string | ArrayBuffer>) => {
      const message = typeof data === 'string' ? data : readOutputFrame(data);
      if (message !== null) take(message);
    };
    opened.onclose = ({ code, reason }: CloseEvent) => {
      flush();
      report({ kind: 'close', code, reason });
    };
  };

  return (request) => {
    switch (request.kind) {
      case 'open':
        return open(request.url);
      case 'send':
        return socket?.send(request.text);
      case 'close':
        return socket?.close();
      case 'taken':
        handedOver = false;
        return flush();
    }
  };
}
