import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../../../testing/fakeFetch';
import { looseApi } from '../../../testing/looseApi';
import type { OpProgressEvent } from './progress';
import { canResume, createTransferQueue, transferCall, type NewTransfer, type TransferApi, type TransferEntry } from './transferQueue';

/** A transfer API whose calls wait until the test settles them. */
function fakeApi() {
  const pending: { method: string; args: unknown[]; resolve(value?: unknown): void; reject(error: unknown): void }[] = [];
  let progress: (event: OpProgressEvent) => void = () => undefined;
  const waiting = (method: string) =>
    vi.fn((...args: unknown[]) => new Promise((resolve, reject) => pending.push({ method, args, resolve, reject })));
  const api = {
    sftpUpload: waiting('sftpUpload'), sftpDownload: waiting('sftpDownload'), sftpUploadResume: waiting('sftpUploadResume'),
    sftpDownloadResume: waiting('sftpDownloadResume'), sftpUploadTree: waiting('sftpUploadTree'), sftpDownloadTree: waiting('sftpDownloadTree'),
    sftpUploadBytes: waiting('sftpUploadBytes'), ftpUpload: waiting('ftpUpload'), ftpDownload: waiting('ftpDownload'),
    ftpUploadTree: waiting('ftpUploadTree'), ftpDownloadTree: waiting('ftpDownloadTree'),
    sftpStat: vi.fn(async () => ({ size: 0, modified: null })), localFileSize: vi.fn(async () => 0),
    sftpSetSpeedLimit: vi.fn(async () => null),
    onOpProgress: vi.fn((handler: (event: OpProgressEvent) => void) => (progress = handler)),
  };
  return { api: looseApi<TransferApi, typeof api>(api), pending, progress: (event: OpProgressEvent) => progress(event) };
}

const upload = (name: string, members: Partial<NewTransfer> = {}): NewTransfer => ({
  tabId: 't1', protocol: 'sftp', direction: 'upload', name, localPath: `/l/${name}`, remotePath: `/r/${name}`, ...members,
});

beforeEach(() => localStorage.clear());

function setUp(now = () => 1000) {
  const fake = fakeApi();
  const notify = vi.fn();
  const queue = createTransferQueue({ api: fake.api, storage: localStorage, notifyPreferences: notify, now });
  const states = () => queue.snapshot().map((entry) => `${entry.name}:${entry.state}`);
  return { ...fake, queue, notify, states };
}

describe('choosing the command', () => {
  const entry = (members: Partial<TransferEntry>): TransferEntry => ({ ...upload('f'), id: 'transfer-1', state: 'queued', attempts: 0, ...members });
  it.each([
    [{ file: new Blob(['x']) }, 'sftpUploadBytes', ['t1', '/r/f']],
    [{ isTree: true, protocol: 'ftp' }, 'ftpUploadTree', ['t1', '/l/f', '/r/f']],
    [{ isTree: true }, 'sftpUploadTree', ['t1', '/l/f', '/r/f', 'transfer-1']],
    [{ resumeOffset: 7 }, 'sftpUploadResume', ['t1', '/l/f', '/r/f', 7, 'transfer-1']],
    [{ resumeOffset: 7, protocol: 'ftp' }, 'ftpUpload', ['t1', '/l/f', '/r/f']],
    [{}, 'sftpUpload', ['t1', '/l/f', '/r/f', 'transfer-1']],
    [{ direction: 'download', isTree: true, protocol: 'ftp' }, 'ftpDownloadTree', ['t1', '/r/f', '/l/f']],
    [{ direction: 'download', isTree: true }, 'sftpDownloadTree', ['t1', '/r/f', '/l/f', 'transfer-1']],
    [{ direction: 'download', resumeOffset: 3 }, 'sftpDownloadResume', ['t1', '/r/f', '/l/f', 3, 'transfer-1']],
    [{ direction: 'download', protocol: 'ftp' }, 'ftpDownload', ['t1', '/r/f', '/l/f']],
    [{ direction: 'download' }, 'sftpDownload', ['t1', '/r/f', '/l/f', 'transfer-1']],
  ] as const)('%j goes to %s', (members, method, args) => expect(transferCall(entry(members as Partial<TransferEntry>))).toEqual([method, args]));

  it('offers resume only for failed single SSH files', () => {
    const failed = entry({ state: 'failed' });
    expect([canResume(failed), canResume({ ...failed, protocol: 'ftp' }), canResume({ ...failed, isTree: true }), canResume({ ...failed, state: 'queued' })])
      .toEqual([true, false, false, false]);
  });
});

describe('the pump', () => {
  it('runs one at a time; after a failure the next starts, and a retry keeps its place', async () => {
    const { queue, pending, states } = setUp();
    const finished: string[] = [];
    queue.onFinished((entry) => finished.push(`${entry.name}:${entry.state}`));
    const first = queue.enqueue(upload('a'));
    queue.enqueue(upload('b'));
    expect(states()).toEqual(['a:running', 'b:queued']);
    pending[0].reject('Failed to open remote file: Permission denied');
    await flush();
    expect(states()).toEqual(['a:failed', 'b:running']);
    expect(queue.snapshot()[0].error).toBe('Failed to open remote file: Permission denied');
    queue.enqueue(upload('c'));
    queue.retry(first);
    expect(queue.snapshot()[0]).toMatchObject({ state: 'queued', attempts: 0, error: undefined });
    pending[1].resolve(null);
    await flush();
    expect(states()).toEqual(['a:running', 'b:completed', 'c:queued']);
    expect(finished).toEqual(['a:failed', 'b:completed']);
    expect(queue.activeCount()).toBe(2);
  });

  it('pauses the start of further entries, not the running one', async () => {
    const { queue, pending, states } = setUp();
    queue.enqueue(upload('a'));
    queue.setPaused(true);
    queue.enqueue(upload('b'));
    pending[0].resolve(null);
    await flush();
    expect(states()).toEqual(['a:completed', 'b:queued']);
    queue.setPaused(false);
    expect(states()).toEqual(['a:completed', 'b:running']);
  });

  it('cancels waiting entries, removes failed ones, leaves running ones and clears the finished', async () => {
    const { queue, pending, states } = setUp();
    const a = queue.enqueue(upload('a'));
    const b = queue.enqueue(upload('b'));
    const c = queue.enqueue(upload('c'));
    queue.cancel(a);
    queue.cancel(b);
    expect(states()).toEqual(['a:running', 'b:cancelled', 'c:queued']);
    pending[0].reject('boom');
    await flush();
    queue.cancel(a);
    expect(states()).toEqual(['b:cancelled', 'c:running']);
    pending[1].resolve(null);
    await flush();
    queue.cancel(c);
    queue.clearFinished();
    expect(states()).toEqual([]);
  });

  it('sends a dropped file as bytes and ftp entries without an operation id', async () => {
    const { queue, pending, api } = setUp();
    const file = { arrayBuffer: async () => new TextEncoder().encode('hello').buffer } as Blob;
    queue.enqueue(upload('drop', { localPath: '', file }));
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    expect(api.sftpUploadBytes.mock.calls[0][0]).toBe('t1');
    expect(new TextDecoder().decode(api.sftpUploadBytes.mock.calls[0][2] as ArrayBuffer)).toBe('hello');
    pending[0].resolve(null);
    await flush();
    queue.enqueue(upload('f', { protocol: 'ftp' }));
    expect(api.ftpUpload).toHaveBeenCalledWith('t1', '/l/f', '/r/f');
    expect(api.onOpProgress).not.toHaveBeenCalled();
  });
});

describe('progress', () => {
  it('takes the running entry events, thinned to 80 ms except the ends', () => {
    let time = 0;
    const { queue, progress, api } = setUp(() => time);
    const id = queue.enqueue(upload('a'));
    expect(api.onOpProgress).toHaveBeenCalledTimes(1);
    const event = (doneBytes: number, members: Partial<OpProgressEvent> = {}) =>
      progress({ tabId: 't1', opId: id, doneBytes, totalBytes: 100, doneFiles: 0, totalFiles: 1, current: 'a', ...members });
    event(10);
    time = 40;
    event(20);
    expect(queue.snapshot()[0].progress?.doneBytes).toBe(10);
    event(100);
    expect(queue.snapshot()[0].progress?.doneBytes).toBe(100);
    time = 200;
    event(50, { opId: 'op-other' });
    event(50, { tabId: 't2' });
    expect(queue.snapshot()[0].progress?.doneBytes).toBe(100);
  });
});

describe('resume', () => {
  it('uploads from the remote size and keeps the offset for a later retry', async () => {
    const { queue, pending, api } = setUp();
    const id = queue.enqueue(upload('a'));
    pending[0].reject('Connection lost');
    await flush();
    api.sftpStat.mockResolvedValueOnce({ size: 4096, modified: null });
    await queue.resume(id);
    expect(api.sftpUploadResume).toHaveBeenCalledWith('t1', '/l/a', '/r/a', 4096, id);
    pending[1].reject('Connection lost');
    await flush();
    queue.retry(id);
    expect(api.sftpUploadResume).toHaveBeenLastCalledWith('t1', '/l/a', '/r/a', 4096, id);
  });

  it.each(['upload', 'download'] as const)('goes on with a %s from the bytes its broken attempt had moved, not the target size', async (direction) => {
    const { queue, pending, api, progress } = setUp();
    const id = queue.enqueue(upload('a', { direction }));
    // Events the page thins out still count.
    for (const doneBytes of [100, 900, 1500]) progress({ opId: id, tabId: 't1', doneBytes, totalBytes: 10_000, doneFiles: 0, totalFiles: 1, current: 'a' });
    pending[0].reject('Connection lost');
    await flush();
    await queue.resume(id);
    expect(api.sftpStat).not.toHaveBeenCalled();
    expect(api.localFileSize).not.toHaveBeenCalled();
    const [method, args] = direction === 'upload' ? ['sftpUploadResume', ['t1', '/l/a', '/r/a', 1500, id]] : ['sftpDownloadResume', ['t1', '/r/a', '/l/a', 1500, id]];
    expect(pending[1].method).toBe(method);
    expect(pending[1].args).toEqual(args);
  });

  it.each([
    ['a missing remote file', 'upload', () => Promise.reject('No such file')],
    ['an empty local file', 'download', () => Promise.resolve(0)],
    ['a failed size read', 'download', () => Promise.reject('Failed')],
  ] as const)('falls back to retry for %s', async (_case, direction, answer) => {
    const { queue, pending, api } = setUp();
    const id = queue.enqueue(upload('a', { direction }));
    pending[0].reject('Connection lost');
    await flush();
    api.sftpStat.mockImplementationOnce(answer as never);
    api.localFileSize.mockImplementationOnce(answer as never);
    await queue.resume(id);
    expect(pending).toHaveLength(2);
    expect(pending[1].method).toBe(direction === 'upload' ? 'sftpUpload' : 'sftpDownload');
  });
});

describe('speed limit', () => {
  it('stores, announces and sends a limit; 0 removes the key', () => {
    const { queue, api, notify } = setUp();
    queue.setSpeedLimit(1048576.4);
    expect(localStorage.getItem('zembrik.sftp.speedLimitBps')).toBe('1048576');
    expect(api.sftpSetSpeedLimit).toHaveBeenLastCalledWith(1048576);
    queue.setSpeedLimit(-3);
    expect(localStorage.getItem('zembrik.sftp.speedLimitBps')).toBeNull();
    expect(notify).toHaveBeenCalledTimes(2);
  });

  it('resends a stored limit that no option shows', () => {
    localStorage.setItem('zembrik.sftp.speedLimitBps', '2000000');
    const { queue, api } = setUp();
    queue.resendSpeedLimit();
    expect(api.sftpSetSpeedLimit).toHaveBeenCalledWith(2000000);
  });
});
