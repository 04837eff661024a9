import type { CorvixApi } from '../../../api';
import { failureText } from './failure';
import { newTransferId } from './ids';
import { createProgressGate, type OpProgressEvent } from './progress';
import { clampSpeedLimit, readSpeedLimit, writeSpeedLimit } from './preferences';

// One queue for the uploads and downloads of every tab: one entry runs at a time,
// in the order queued, with retry, resume, cancel of waiting entries and pausing.

export type TransferState = 'queued' | 'running' | 'completed' | 'failed' | 'cancelled';

export interface TransferProgress {
  doneBytes: number;
  totalBytes: number;
  doneFiles: number;
  totalFiles: number;
  current: string;
}

export interface TransferEntry {
  id: string;
  tabId: string;
  protocol: 'sftp' | 'ftp';
  direction: 'upload' | 'download';
  name: string;
  localPath: string;
  remotePath: string;
  isTree?: boolean;
  file?: Blob;
  state: TransferState;
  attempts: number;
  error?: string;
  progress?: TransferProgress;
  resumeOffset?: number;
  /** The bytes a failed attempt had moved by its last progress event: where its kept part ends. */
  brokenAt?: number;
}

export type NewTransfer = Pick<TransferEntry, 'tabId' | 'protocol' | 'direction' | 'name' | 'localPath' | 'remotePath' | 'isTree' | 'file'>;

/** The commands that carry an entry; their answers are not read. */
type TransferMethod =
  | 'sftpUpload'
  | 'sftpDownload'
  | 'sftpUploadResume'
  | 'sftpDownloadResume'
  | 'sftpUploadTree'
  | 'sftpDownloadTree'
  | 'ftpUpload'
  | 'ftpDownload'
  | 'ftpUploadTree'
  | 'ftpDownloadTree';
export type TransferApi = Pick<CorvixApi, TransferMethod | 'sftpUploadBytes' | 'sftpStat' | 'localFileSize' | 'sftpSetSpeedLimit'> & {
  onOpProgress(handler: (event: OpProgressEvent) => void): unknown;
};

type TransferArgs = { [M in TransferMethod]: Parameters<CorvixApi[M]> };
/** The transfer commands as one callable per name, for a call picked at run time. */
type TransferCommands = { [M in TransferMethod]: (...args: TransferArgs[M]) => ReturnType<CorvixApi[M]> };
/** A method that carries an entry with its arguments; a dropped file's bytes are added by the caller. */
export type TransferCall = { [M in TransferMethod]: [M, TransferArgs[M]] }[TransferMethod] | ['sftpUploadBytes', [tabId: string, remotePath: string]];

/** Calls the method with the arguments transferCall gave it. */
const send = <M extends TransferMethod>(commands: TransferCommands, [method, args]: [M, TransferArgs[M]]) => commands[method](...args);

interface Options {
  api: TransferApi;
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
  notifyPreferences(): void;
  now?: () => number;
}

const PROGRESS_INTERVAL_MS = 80;
const ENDED: readonly TransferState[] = ['completed', 'failed', 'cancelled'];

/** Which command carries an entry: the first row that fits, with its arguments. */
export function transferCall(entry: TransferEntry): TransferCall {
  const { tabId, localPath, remotePath, id } = entry;
  const ftp = entry.protocol === 'ftp';
  const offset = entry.resumeOffset ?? 0;
  if (entry.direction === 'upload') {
    if (entry.file) return ['sftpUploadBytes', [tabId, remotePath]];
    if (entry.isTree) return ftp ? ['ftpUploadTree', [tabId, localPath, remotePath]] : ['sftpUploadTree', [tabId, localPath, remotePath, id]];
    if (offset > 0 && !ftp) return ['sftpUploadResume', [tabId, localPath, remotePath, offset, id]];
    return ftp ? ['ftpUpload', [tabId, localPath, remotePath]] : ['sftpUpload', [tabId, localPath, remotePath, id]];
  }
  if (entry.isTree) return ftp ? ['ftpDownloadTree', [tabId, remotePath, localPath]] : ['sftpDownloadTree', [tabId, remotePath, localPath, id]];
  if (offset > 0 && !ftp) return ['sftpDownloadResume', [tabId, remotePath, localPath, offset, id]];
  return ftp ? ['ftpDownload', [tabId, remotePath, localPath]] : ['sftpDownload', [tabId, remotePath, localPath, id]];
}

/** Resume is offered for failed single-file SSH entries that carry no dropped file. */
export const canResume = (entry: TransferEntry) =>
  entry.state === 'failed' && entry.protocol === 'sftp' && !entry.file && !entry.isTree;

export const canCancel = (entry: TransferEntry) => entry.state !== 'completed' && entry.state !== 'cancelled';

const positiveSize = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function createTransferQueue({ api, storage, notifyPreferences, now = Date.now }: Options) {
  let entries: TransferEntry[] = [];
  let paused = false;
  let running = false;
  let runningOp: { id: string; tabId: string } | null = null;
  let runningDone = 0;
  let progressListening = false;
  let speedLimit = readSpeedLimit(storage);
  const gate = createProgressGate(PROGRESS_INTERVAL_MS, now);
  const changeListeners = new Set<() => void>();
  const finishListeners = new Set<(entry: TransferEntry) => void>();

  const changed = () => changeListeners.forEach((listener) => listener());
  const replace = (id: string, changes: Partial<TransferEntry>) => {
    entries = entries.map((entry) => (entry.id === id ? { ...entry, ...changes } : entry));
    changed();
  };
  const find = (id: string) => entries.find((entry) => entry.id === id);

  const onProgress = (event: OpProgressEvent) => {
    if (!runningOp || event.tabId !== runningOp.tabId || event.opId !== runningOp.id) return;
    runningDone = event.doneBytes;
    if (!gate.accepts(event)) return;
    const { doneBytes, totalBytes, doneFiles, totalFiles } = event;
    replace(runningOp.id, { progress: { doneBytes, totalBytes, doneFiles, totalFiles, current: event.current } });
  };

  async function run(entry: TransferEntry): Promise<void> {
    const call = transferCall(entry);
    if (entry.file) {
      const bytes = await entry.file.arrayBuffer();
      await api.sftpUploadBytes(entry.tabId, entry.remotePath, bytes);
    } else if (call[0] !== 'sftpUploadBytes') {
      await send(api, call);
    }
  }

  function pump(): void {
    if (running || paused) return;
    const next = entries.find((entry) => entry.state === 'queued');
    if (!next) return;
    running = true;
    replace(next.id, { state: 'running', attempts: next.attempts + 1, progress: undefined });
    runningDone = 0;
    if (next.protocol === 'sftp' && !next.file) {
      runningOp = { id: next.id, tabId: next.tabId };
      gate.restart();
      if (!progressListening) {
        progressListening = true;
        api.onOpProgress(onProgress);
      }
    } else runningOp = null;
    void run(find(next.id)!).then(
      () => replace(next.id, { state: 'completed', error: undefined, progress: undefined }),
      (error: unknown) => replace(next.id, { state: 'failed', error: failureText(error), progress: undefined, brokenAt: runningDone }),
    ).then(() => {
      runningOp = null;
      running = false;
      const ended = find(next.id);
      if (ended) finishListeners.forEach((listener) => listener(ended));
      pump();
    });
  }

  const requeue = (id: string, changes: Partial<TransferEntry> = {}) => {
    replace(id, { state: 'queued', attempts: 0, error: undefined, ...changes });
    pump();
  };

  return {
    enqueue(fields: NewTransfer): string {
      const id = newTransferId(now());
      entries = [...entries, { ...fields, id, state: 'queued', attempts: 0 }];
      changed();
      pump();
      return id;
    },
    retry(id: string): void {
      if (find(id)) requeue(id);
    },
    async resume(id: string): Promise<void> {
      const entry = find(id);
      if (!entry || !canResume(entry)) return;
      // A broken attempt's part is kept under its own temporary name, which
      // the target's size does not tell: it goes on from where that attempt
      // was heard last. Without one, from what the target holds.
      const size =
        positiveSize(entry.brokenAt) ||
        (entry.direction === 'upload'
          ? await api.sftpStat(entry.tabId, entry.remotePath).then((stat) => stat.size, () => 0)
          : await api.localFileSize(entry.localPath).catch(() => 0));
      const offset = positiveSize(size);
      if (offset === 0) requeue(id);
      else requeue(id, { resumeOffset: offset });
    },
    cancel(id: string): void {
      const entry = find(id);
      if (!entry || entry.state === 'running') return;
      if (entry.state === 'queued') replace(id, { state: 'cancelled' });
      else {
        entries = entries.filter((other) => other.id !== id);
        changed();
      }
    },
    clearFinished(): void {
      entries = entries.filter((entry) => !ENDED.includes(entry.state));
      changed();
    },
    activeCount: () => entries.filter((entry) => entry.state === 'queued' || entry.state === 'running').length,
    isPaused: () => paused,
    setPaused(flag: boolean): void {
      paused = flag;
      changed();
      pump();
    },
    speedLimit: () => speedLimit,
    setSpeedLimit(bytesPerSecond: number): void {
      speedLimit = Math.max(0, Math.round(bytesPerSecond));
      writeSpeedLimit(storage, speedLimit, notifyPreferences);
      void api.sftpSetSpeedLimit(speedLimit).catch(() => undefined);
      changed();
    },
    resendSpeedLimit(): void {
      speedLimit = clampSpeedLimit(speedLimit);
      void api.sftpSetSpeedLimit(speedLimit).catch(() => undefined);
    },
    snapshot: () => entries,
    subscribe(listener: () => void): () => void {
      changeListeners.add(listener);
      return () => changeListeners.delete(listener);
    },
    onFinished(listener: (entry: TransferEntry) => void): () => void {
      finishListeners.add(listener);
      return () => finishListeners.delete(listener);
    },
  };
}

export type TransferQueue = ReturnType<typeof createTransferQueue>;
