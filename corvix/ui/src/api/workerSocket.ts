// A WebSocket-shaped client whose socket lives in a dedicated worker
// (eventSocket.worker.ts, socketRelay.ts): the page's thread is left the
// parsing and drawing of terminal output. Its messages are strings and
// already decoded output envelopes.
import type { SocketWorkerReport, SocketWorkerRequest } from './socketRelay';

export class WorkerSocket {
  binaryType: BinaryType = 'arraybuffer';
  onopen: ((event: Event) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;
  private readonly worker: Worker;
  private closed = false;

  constructor(url: string) {
    this.worker = new Worker(new URL('./eventSocket.worker.ts', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data: report }: MessageEvent<SocketWorkerReport>) => this.report(report);
    // A worker that cannot start fails as a socket that cannot connect.
    this.worker.onerror = () => {
      this.report({ kind: 'error' });
      this.report({ kind: 'close', code: 1006, reason: 'the event worker failed' });
    };
    this.request({ kind: 'open', url });
  }

  send(text: string): void {
    this.request({ kind: 'send', text });
  }

  close(): void {
    this.request({ kind: 'close' });
  }

  private request(request: SocketWorkerRequest): void {
    if (!this.closed) this.worker.postMessage(request);
  }

  private report(report: SocketWorkerReport): void {
    if (this.closed) return;
    switch (report.kind) {
      case 'open':
        this.onopen?.(new Event('open'));
        break;
      case 'error':
        this.onerror?.(new Event('error'));
        break;
      case 'messages':
        for (const data of report.messages) this.onmessage?.(new MessageEvent('message', { data }));
        this.request({ kind: 'taken' });
        break;
      case 'close':
        this.closed = true;
        this.worker.terminate();
        this.onclose?.(new CloseEvent('close', { code: report.code, reason: report.reason }));
        break;
    }
  }
}
