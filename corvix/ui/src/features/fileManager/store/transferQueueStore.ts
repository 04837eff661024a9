import { corvix, EVENT_NAMES, type CorvixApi } from '../../../api';
import type { OpProgressEvent } from '../logic/progress';
import { PREFERENCES_CHANGED } from '../logic/preferences';
import { createTransferQueue, type TransferApi, type TransferQueue } from '../logic/transferQueue';

// The main window's one transfer queue, over the page's API object.

export const announcePreferences = () => window.dispatchEvent(new Event(PREFERENCES_CHANGED));

type Api = Record<string, (...args: unknown[]) => Promise<unknown>>;
const api = corvix as unknown as Api;
/** Each method looked up when called, so a method replaced on the object takes effect. */
const late = (name: string) => (...args: unknown[]) => api[name](...args);

const TRANSFER_METHODS = [
  'sftpUpload', 'sftpDownload', 'sftpUploadResume', 'sftpDownloadResume', 'sftpUploadTree', 'sftpDownloadTree',
  'sftpUploadBytes', 'ftpUpload', 'ftpDownload', 'ftpUploadTree', 'ftpDownloadTree', 'sftpStat', 'localFileSize',
  'sftpSetSpeedLimit',
] as const;

export const onOpProgress = (handler: (event: OpProgressEvent) => void) =>
  corvix.subscribe(EVENT_NAMES.SFTP_OP_PROGRESS, ({ payload }) => handler(payload as OpProgressEvent));

export const transferQueue: TransferQueue = createTransferQueue({
  api: { ...Object.fromEntries(TRANSFER_METHODS.map((name) => [name, late(name)])), onOpProgress } as unknown as TransferApi,
  storage: localStorage,
  notifyPreferences: announcePreferences,
});


/** The page's API object with every method looked up when called. */
export const lateApi = new Proxy({} as CorvixApi, { get: (_target, name: string) => late(name) });
