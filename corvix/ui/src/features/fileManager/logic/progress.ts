// Progress events of "sftp:op-progress" and what the views make of them.
import type { OpProgressEvent } from '../../../api/commandContract';

export type { OpProgressEvent };

/** Takes the events at the ends of a transfer at once, others only `intervalMs` after the last taken. */
export function createProgressGate(intervalMs: number, now: () => number = Date.now) {
  let last = -Infinity;
  return {
    restart() {
      last = -Infinity;
    },
    accepts(event: Pick<OpProgressEvent, 'doneBytes' | 'totalBytes'>): boolean {
      const edge = event.totalBytes === 0 || event.doneBytes === 0 || event.doneBytes >= event.totalBytes;
      const time = now();
      if (!edge && time - last < intervalMs) return false;
      last = time;
      return true;
    },
  };
}

export interface PaneProgress {
  opId: string;
  index: number;
  total: number;
  name: string;
  itemRatio: number;
  doneFiles?: number;
  totalFiles?: number;
}

/** The busy card's percentage, or null while the progress is indeterminate. */
export function panePercent(progress: PaneProgress): number | null {
  if (progress.itemRatio < 0 && progress.total <= 1) return null;
  const value = ((progress.index + Math.max(0, progress.itemRatio)) / Math.max(1, progress.total)) * 100;
  return Math.round(Math.min(100, Math.max(0, value)));
}

export const itemRatio = (event: Pick<OpProgressEvent, 'doneBytes' | 'totalBytes'>) =>
  event.totalBytes === 0 ? -1 : Math.min(1, event.doneBytes / event.totalBytes);
