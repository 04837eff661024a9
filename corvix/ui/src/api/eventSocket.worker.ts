// The worker that holds the headless host's event stream (see socketRelay.ts).
import { createSocketRelay, type SocketWorkerReport, type SocketWorkerRequest } from './socketRelay';

const scope = self as unknown as {
  postMessage(message: SocketWorkerReport): void;
  onmessage: ((event: MessageEvent<SocketWorkerRequest>) => void) | null;
};
const relay = createSocketRelay((report) => scope.postMessage(report));
scope.onmessage = ({ data }) => relay(data);
