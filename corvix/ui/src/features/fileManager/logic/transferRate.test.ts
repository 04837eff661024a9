import { describe, expect, it } from 'vitest';
import { createRateMeter, queueProgress, timeLeftText } from './transferRate';
import type { TransferEntry } from './transferQueue';

const entry = (state: TransferEntry['state'], progress?: TransferEntry['progress']): TransferEntry => ({
  id: state, tabId: 't', protocol: 'sftp', direction: 'upload', name: state, localPath: '', remotePath: '', state, attempts: 0, progress,
});

describe('transfer rate', () => {
  it('measures over recent samples and starts again for another entry or a restart', () => {
    const meter = createRateMeter(4000);
    meter.sample('a', 0, 0);
    expect(meter.rate('a')).toBeNull();
    meter.sample('a', 1000, 1000);
    meter.sample('a', 3000, 2000);
    expect(meter.rate('a')).toBe(1500);
    meter.sample('a', 3000 + 8000, 10_000);
    expect(meter.rate('a')).toBe(1000);
    meter.sample('a', 10, 10_500);
    expect(meter.rate('a')).toBeNull();
    expect(meter.rate('b')).toBeNull();
  });

  it.each([
    [1000, 100, '0:10'], [0, 100, '0:00'], [7_200_000, 1000, '2:00:00'], [61, 1, '1:01'], [100, 0, null], [100, null, null],
  ] as const)('%d bytes at %s B/s leave %s', (remaining, rate, text) => expect(timeLeftText(remaining, rate)).toBe(text));

  it('counts the queue, the running entry by its share', () => {
    const progress = { doneBytes: 50, totalBytes: 100, doneFiles: 0, totalFiles: 1, current: '' };
    expect(queueProgress([entry('completed'), entry('failed'), entry('running', progress), entry('queued'), entry('cancelled')]))
      .toEqual({ done: 2, total: 4, ratio: 2.5 / 4 });
    expect(queueProgress([])).toEqual({ done: 0, total: 0, ratio: 0 });
  });
});
