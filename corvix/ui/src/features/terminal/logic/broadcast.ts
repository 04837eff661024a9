// Input broadcast: the stored switch and targets, and the two write forms that
// every terminal input, compose send and quick command goes through.
import type { CommandResults } from '../../../api/commandContract';
import type { TabConfig } from '../../../model/types';
import { PREFERENCES_EVENT } from './paneRules';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
export const ENABLED_KEY = 'zembrik.terminal.broadcastEnabled';
export const TARGETS_KEY = 'zembrik.terminal.broadcastTargets';

export interface BroadcastSettings {
  enabled: boolean;
  targets: string[];
}

function readJsonList(storage: Store | null, key: string): unknown[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(key) ?? '[]');
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

export function readBroadcast(storage: Store | null): BroadcastSettings {
  let enabled = false;
  try {
    enabled = storage?.getItem(ENABLED_KEY) === '1';
  } catch {
    enabled = false;
  }
  const targets = [...new Set(readJsonList(storage, TARGETS_KEY).filter((id): id is string => typeof id === 'string'))];
  return { enabled, targets };
}

/** Stores the settings; an empty target list always switches broadcast off. */
export function writeBroadcast(storage: Store | null, settings: BroadcastSettings): BroadcastSettings {
  const targets = [...new Set(settings.targets)];
  const enabled = settings.enabled && targets.length > 0;
  try {
    if (enabled) storage?.setItem(ENABLED_KEY, '1');
    else storage?.removeItem(ENABLED_KEY);
    if (targets.length > 0) storage?.setItem(TARGETS_KEY, JSON.stringify(targets));
    else storage?.removeItem(TARGETS_KEY);
  } catch {
    // Storage refused: the change lasts for this page only.
  }
  window.dispatchEvent(new Event(PREFERENCES_EVENT));
  return { enabled, targets };
}

export const isBroadcastEligible = (tab: Pick<TabConfig, 'shellType'>) => tab.shellType !== 'rdp' && tab.shellType !== 'desk';

/** Targets whose tab still exists and may receive broadcasts. */
export function prunedTargets(targets: readonly string[], tabs: readonly Pick<TabConfig, 'id' | 'shellType'>[]): string[] {
  const eligible = new Set(tabs.filter(isBroadcastEligible).map((tab) => tab.id));
  return targets.filter((id) => eligible.has(id));
}

/** Where a write to `terminalId` goes: the terminal itself, then the targets when broadcast is on. */
export function writeTargets(terminalId: string, settings: BroadcastSettings): string[] {
  const list = [terminalId];
  if (!settings.enabled) return list;
  for (const id of settings.targets) if (id !== '' && !list.includes(id)) list.push(id);
  return list;
}

export type WriteTerminal = (tabId: string, data: string) => Promise<CommandResults['terminal_write']>;

/** Sends without waiting; returns how many targets were addressed. */
export function broadcastNow(write: WriteTerminal, terminalId: string, data: string, settings: BroadcastSettings): number {
  const targets = writeTargets(terminalId, settings);
  for (const target of targets) write(target, data).catch(() => undefined);
  return targets.length;
}

/** Target after target, each text in order, awaiting each write; failures are logged and skipped. */
export async function broadcastInOrder(
  write: WriteTerminal,
  terminalId: string,
  texts: readonly string[],
  settings: BroadcastSettings,
): Promise<void> {
  for (const target of writeTargets(terminalId, settings)) {
    for (const text of texts) {
      try {
        await write(target, text);
      } catch (error) {
        console.error('[broadcast] write failed for', target, error);
      }
    }
  }
}

/**
 * Chains the writes to each terminal so they leave one after another: parallel
 * requests could otherwise reach the native side out of order.
 */
export function orderedWrites(write: WriteTerminal): WriteTerminal {
  /** Per terminal, its last write: its answer, or undefined where it failed. */
  const tails = new Map<string, Promise<CommandResults['terminal_write'] | undefined>>();
  return (tabId, data) => {
    const previous = tails.get(tabId) ?? Promise.resolve();
    const sent = previous.then(
      () => write(tabId, data),
      () => write(tabId, data),
    );
    const tail = sent.catch(() => undefined);
    tails.set(tabId, tail);
    void tail.then(() => {
      if (tails.get(tabId) === tail) tails.delete(tabId);
    });
    return sent;
  };
}
