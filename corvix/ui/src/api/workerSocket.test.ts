import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SocketWorkerReport, SocketWorkerRequest } from './socketRelay';
import { WorkerSocket } from './workerSocket';

class FakeWorker {
  static last: FakeWorker;
  requests: SocketWorkerRequest[] = [];
  terminated = false;
  onmessage: ((event: { data: SocketWorkerReport }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public url: URL) {
    FakeWorker.last = this;
  }
  postMessage(request: SocketWorkerRequest) {
    this.requests.push(request);
  }
  terminate() {
    this.terminated = true;
  }
  report(data: SocketWorkerReport) {
    this.onmessage!({ data });
  }
}

afterEach(() => vi.unstubAllGlobals());

function workerSocket() {
  vi.stubGlobal('Worker', FakeWorker);
  const socket = new WorkerSocket('ws://127.0.0.1:1/__events');
  const seen: unknown[] = [];
  socket.onopen = () => seen.push('open');
  socket.onerror = () => seen.push('error');
  socket.onmessage = (message) => seen.push(message.data);
  socket.onclose = (event) => seen.push(`close ${event.code} ${event.reason}`);
  return { socket, worker: FakeWorker.last, seen };
}

describe('the worker-held socket', () => {
  it('asks for the next batch once it has dispatched one, and ends the worker with the close', () => {
    const { socket, worker, seen } = workerSocket();
    worker.report({ kind: 'open' });
    socket.send('token');
    worker.report({ kind: 'messages', messages: ['a', 'b'] });
    worker.report({ kind: 'close', code: 1001, reason: 'bye' });
    socket.send('late');
    expect(seen).toEqual(['open', 'a', 'b', 'close 1001 bye']);
    expect(worker.requests).toEqual([
      { kind: 'open', url: 'ws://127.0.0.1:1/__events' },
      { kind: 'send', text: 'token' },
      { kind: 'taken' },
    ]);
    expect(worker.terminated).toBe(true);
  });

  it('fails like a socket that cannot connect when its worker cannot start', () => {
    const { worker, seen } = workerSocket();
    worker.onerror!();
    expect(seen).toEqual(['error', 'close 1006 the event worker failed']);
  });
});
