// The page's one path for input to terminals: ordered per terminal and through
// the broadcast rule.
import { corvix } from '../../../api';
import { pageStorage } from '../../workspace';
import { broadcastInOrder, broadcastNow, orderedWrites, readBroadcast } from '../logic/broadcast';

export const writeTerminal = orderedWrites((tabId, data) => corvix.writeToTerminal(tabId, data));

/** Input typed or pasted into a pane: sent without waiting. */
export function sendInput(terminalId: string, data: string): number {
  return broadcastNow(writeTerminal, terminalId, data, readBroadcast(pageStorage));
}

/** Compose sends and quick commands: each text in order, target after target. */
export function sendLines(terminalId: string, texts: readonly string[]): Promise<void> {
  return broadcastInOrder(writeTerminal, terminalId, texts, readBroadcast(pageStorage));
}
