import type { BatchExecResult } from '../../../api/commandContract';
import type { TabConfig } from '../../../model/types';

/** One run's item of ssh_batch_exec. */
export type { BatchExecResult };

/** An open SSH tab the command can run on. */
export interface BatchTarget {
  id: string;
  name: string;
  connected: boolean;
}

export const HISTORY_KEY = 'zembrik-shell.batch-exec-history';
export const HISTORY_LIMIT = 10;
export const MAX_CONCURRENCY = 8;
/** The item that stands for a failure of the call as a whole. */
export const BATCH_ITEM_ID = '__batch__';

/** The open SSH tabs in tab order; a tab without a state counts as idle. */
export function batchTargets(tabs: TabConfig[], states: Record<string, string | undefined>): BatchTarget[] {
  return tabs
    .filter((tab) => tab.shellType === 'ssh')
    .map((tab) => ({ id: tab.id, name: tab.name, connected: (states[tab.id] ?? 'idle') === 'connected' }));
}

/** The ids of the connected targets, in target order. */
export const connectedIds = (targets: BatchTarget[]) => targets.filter((target) => target.connected).map((target) => target.id);

/** Ticking adds the id at the end; unticking removes it. */
export function toggled(selection: string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((each) => each !== id) : [...selection, id];
}

export function readHistory(storage: Pick<Storage, 'getItem'>): string[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(HISTORY_KEY) ?? 'null');
    if (!Array.isArray(value)) return [];
    return value.filter((item): item is string => typeof item === 'string').slice(0, HISTORY_LIMIT);
  } catch {
    return [];
  }
}

/** The command first, then the earlier entries without it, cut to the limit. */
export function withCommand(history: string[], command: string): string[] {
  return [command, ...history.filter((entry) => entry !== command)].slice(0, HISTORY_LIMIT);
}

export function writeHistory(storage: Pick<Storage, 'setItem'>, history: string[]) {
  try {
    storage.setItem(HISTORY_KEY, JSON.stringify(history.slice(0, HISTORY_LIMIT)));
  } catch {
    // A full or closed storage only loses the history.
  }
}

/** Items in the order their tabs were sent; an unknown tab sorts first. */
export function inSentOrder(items: BatchExecResult[], sent: string[]): BatchExecResult[] {
  const position = (item: BatchExecResult) => Math.max(0, sent.indexOf(item.tabId));
  return [...items].sort((a, b) => position(a) - position(b));
}

export function batchFailureItem(error: string): BatchExecResult {
  return { tabId: BATCH_ITEM_ID, ok: false, stdout: '', stderr: '', exitCode: null, error, durationMs: 0 };
}

/** Standard output, standard error and the error, each left out when blank. */
export function itemOutput(item: BatchExecResult): string {
  return [item.stdout, item.stderr, item.error ?? '']
    .filter((text) => text.trim() !== '')
    .join('\n');
}

export function itemName(item: BatchExecResult, targets: BatchTarget[]): string {
  return targets.find((target) => target.id === item.tabId)?.name ?? item.tabId;
}

export const exitText = (item: BatchExecResult) => (item.exitCode === null ? '-' : String(item.exitCode));

/** Every item as a header line and its output, items apart by an empty line. */
export function reportText(items: BatchExecResult[], targets: BatchTarget[]): string {
  return items
    .map((item) => {
      const header = `### ${itemName(item, targets)} [${item.ok ? 'OK' : 'FAIL'}] exit=${exitText(item)} ${item.durationMs}ms`;
      return `${header}\n${itemOutput(item)}`;
    })
    .join('\n\n');
}

export function tally(items: BatchExecResult[]): { ok: number; failed: number } {
  const ok = items.filter((item) => item.ok).length;
  return { ok, failed: items.length - ok };
}

/** The items of an answer; anything else reads as a failure of the whole call. */
export function readItems(value: unknown): BatchExecResult[] {
  if (!Array.isArray(value)) return [batchFailureItem('the batch gave no result list')];
  return value as BatchExecResult[];
}
