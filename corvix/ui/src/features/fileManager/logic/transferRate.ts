import type { TransferEntry } from './transferQueue';

// Speed, time left and the whole queue's progress, for the transfer centre.

const WINDOW_MS = 4000;

/** Bytes per second of one transfer over its last few seconds of progress. */
export function createRateMeter(windowMs = WINDOW_MS) {
  let id = '';
  let samples: { time: number; bytes: number }[] = [];
  return {
    sample(entryId: string, bytes: number, time: number): void {
      if (entryId !== id || (samples.length > 0 && bytes < samples[samples.length - 1].bytes)) {
        id = entryId;
        samples = [];
      }
      samples.push({ time, bytes });
      while (samples.length > 2 && time - samples[0].time > windowMs) samples.shift();
    },
    rate(entryId: string): number | null {
      if (entryId !== id || samples.length < 2) return null;
      const first = samples[0];
      const last = samples[samples.length - 1];
      const elapsed = last.time - first.time;
      return elapsed > 0 ? ((last.bytes - first.bytes) * 1000) / elapsed : null;
    },
  };
}

/** "m:ss", or "h:mm:ss" from an hour on; null when the rate gives no estimate. */
export function timeLeftText(remainingBytes: number, bytesPerSecond: number | null): string | null {
  if (bytesPerSecond === null || bytesPerSecond <= 0 || remainingBytes < 0) return null;
  const seconds = Math.ceil(remainingBytes / bytesPerSecond);
  const two = (value: number) => String(value).padStart(2, '0');
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

/** Entries ended and in all (cancelled ones left out), and the share done with the running entry's part. */
export function queueProgress(entries: readonly TransferEntry[]): { done: number; total: number; ratio: number } {
  const counted = entries.filter((entry) => entry.state !== 'cancelled');
  const done = counted.filter((entry) => entry.state === 'completed' || entry.state === 'failed').length;
  const running = counted.find((entry) => entry.state === 'running');
  const part = running?.progress && running.progress.totalBytes > 0 ? Math.min(1, running.progress.doneBytes / running.progress.totalBytes) : 0;
  return { done, total: counted.length, ratio: counted.length === 0 ? 0 : (done + part) / counted.length };
}
