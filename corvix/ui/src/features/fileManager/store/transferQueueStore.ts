import { corvix, EVENT_NAMES, type CorvixApi } from '../../../api';
import type { OpProgressEvent } from '../logic/progress';
import { PREFERENCES_CHANGED } from '../logic/preferences';
import { createTransferQueue, type TransferQueue } from '../logic/transferQueue';

// The main window's one transfer queue, over the page's API object.

export const announcePreferences = () => window.dispatchEvent(new Event(PREFERENCES_CHANGED));

/** The page's API object with every method looked up when called, so a method replaced on the object takes effect. */
export const lateApi: CorvixApi = new Proxy(corvix, {
  get: (target, name) => (...args: unknown[]) => Reflect.apply(Reflect.get(target, name), target, args),
});

export const onOpProgress = (handler: (event: OpProgressEvent) => void) =>
  corvix.subscribe(EVENT_NAMES.SFTP_OP_PROGRESS, ({ payload }) => handler(payload));

const {
  sftpUpload, sftpDownload, sftpUploadResume, sftpDownloadResume, sftpUploadTree, sftpDownloadTree,
  sftpUploadBytes, ftpUpload, ftpDownload, ftpUploadTree, ftpDownloadTree, sftpStat, localFileSize,
  sftpSetSpeedLimit,
} = lateApi;

export const transferQueue: TransferQueue = createTransferQueue({
  api: {
    sftpUpload, sftpDownload, sftpUploadResume, sftpDownloadResume, sftpUploadTree, sftpDownloadTree,
    sftpUploadBytes, ftpUpload, ftpDownload, ftpUploadTree, ftpDownloadTree, sftpStat, localFileSize,
    sftpSetSpeedLimit, onOpProgress,
  },
  storage: localStorage,
  notifyPreferences: announcePreferences,
});
