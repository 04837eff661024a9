import { describe, expect, it } from 'vitest';
import { OUTPUT_FRAME_KIND } from './outputFrame';
import { createSocketRelay, MOST_JOINED, type SocketWorkerReport } from './socketRelay';
import { outputFrame } from '../testing/outputFrames';

class FakeSocket {
  static last: FakeSocket;
  sent: string[] = [];
  closed = false;
  binaryType = 'blob';
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((message: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    this.closed = true;
  }
}

function opened() {
  const reports: SocketWorkerReport[] = [];
  const relay = createSocketRelay((report) => reports.push(report), FakeSocket as unknown as typeof WebSocket);
  relay({ kind: 'open', url: 'ws://127.0.0.1:1/__events' });
  const socket = FakeSocket.last;
  const output = (tabId: string, data: string) => socket.onmessage!({ data: outputFrame(OUTPUT_FRAME_KIND, tabId, data) });
  const envelope = (tabId: string, data: string) => ({ event: 'terminal:output', payload: { tabId, data } });
  return { reports, relay, socket, output, envelope };
}

describe('the event socket relay', () => {
  it('opens, sends and closes the socket as asked, and tells its opening and errors', () => {
    const { reports, relay, socket } = opened();
    expect([socket.url, socket.binaryType]).toEqual(['ws://127.0.0.1:1/__events', 'arraybuffer']);
    socket.onopen!();
    socket.onerror!();
    relay({ kind: 'send', text: 'token' });
    relay({ kind: 'close' });
    expect(reports).toEqual([{ kind: 'open' }, { kind: 'error' }]);
    expect(socket.sent).toEqual(['token']);
    expect(socket.closed).toBe(true);
  });

  it('hands over one batch at a time, joining one terminal’s consecutive output and keeping the order', () => {
    const { reports, relay, socket, output, envelope } = opened();
    output('a', 'first');
    expect(reports).toEqual([{ kind: 'messages', messages: [envelope('a', 'first')] }]);
    output('a', 'x');
    output('a', 'ü');
    output('b', 'other');
    socket.onmessage!({ data: '{"event":"terminal:state"}' });
    output('a', 'y');
    socket.onmessage!({ data: outputFrame(9, 'a', 'not output') });
    expect(reports).toHaveLength(1);
    relay({ kind: 'taken' });
    expect(reports[1]).toEqual({
      kind: 'messages',
      messages: [envelope('a', 'xü'), envelope('b', 'other'), '{"event":"terminal:state"}', envelope('a', 'y')],
    });
    relay({ kind: 'taken' });
    expect(reports).toHaveLength(2);
    output('b', 'at once');
    expect(reports[2]).toEqual({ kind: 'messages', messages: [envelope('b', 'at once')] });
  });

  it('starts a new piece where joining would pass the most joined, each output kept whole and in order', () => {
    const { reports, relay, output } = opened();
    output('a', 'first');
    const third = 'é'.repeat(MOST_JOINED / 4);
    const outputs = [third, third, third, 'ü'.repeat(MOST_JOINED / 4 + 1), 'x'];
    outputs.forEach((data) => output('a', data));
    relay({ kind: 'taken' });
    const pieces = (reports[1] as { messages: { payload: { data: string } }[] }).messages.map((m) => m.payload.data);
    expect(pieces.map((piece) => piece.length)).toEqual([(3 * MOST_JOINED) / 4, MOST_JOINED / 4 + 2]);
    expect(pieces.join('')).toBe(outputs.join(''));
  });

  it('hands over what is left before it tells the close', () => {
    const { reports, socket, output, envelope } = opened();
    output('a', 'one');
    output('a', 'two');
    socket.onclose!({ code: 1006, reason: 'gone' });
    expect(reports).toEqual([
      { kind: 'messages', messages: [envelope('a', 'one')] },
      { kind: 'messages', messages: [envelope('a', 'two')] },
      { kind: 'close', code: 1006, reason: 'gone' },
    ]);
  });
});
