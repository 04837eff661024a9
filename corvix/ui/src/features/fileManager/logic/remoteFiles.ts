import type { CorvixApi } from '../../../api';
import type { CommandResults, EncodingGuess, PathStat, PrepareEditResult, RemoteEntry, RemoteFullStat } from '../../../api/commandContract';

// The remote side's commands, chosen by the tab's kind: sftp_* for SSH tabs,
// ftp_* for FTP and FTPS tabs. Methods are looked up on each call.

export type { EncodingGuess, PathStat, RemoteFullStat };

type Protocol = 'sftp' | 'ftp';
type RemoteMethod = 'List' | 'Stat' | 'Mkdir' | 'Remove' | 'Rename' | 'Copy' | 'DetectEncoding' | 'PrepareEdit' | 'Upload';

/** The API methods the file manager calls. */
export type FileApi = Pick<
  CorvixApi,
  | `${Protocol}${RemoteMethod}`
  | 'localList'
  | 'localStat'
  | 'localMkdir'
  | 'localRemove'
  | 'localOpenFile'
  | 'localDesktopPath'
  | 'localDrives'
  | 'sshExec'
  | 'sftpFullStat'
  | 'sftpSetStat'
  | 'copyText'
  | 'selectDirectory'
  | 'selectFile'
>;

export interface RemoteFiles {
  protocol: Protocol;
  list(path: string): Promise<RemoteEntry[]>;
  stat(path: string): Promise<PathStat>;
  mkdir(path: string): Promise<CommandResults['sftp_mkdir' | 'ftp_mkdir']>;
  remove(path: string, isDir: boolean): Promise<CommandResults['sftp_remove' | 'ftp_remove']>;
  rename(oldPath: string, newPath: string): Promise<CommandResults['sftp_rename' | 'ftp_rename']>;
  copy(srcPath: string, dstPath: string, isDir: boolean, opId: string): Promise<CommandResults['sftp_copy' | 'ftp_copy']>;
  detectEncoding(path: string): Promise<EncodingGuess>;
  prepareEdit(remotePath: string): Promise<PrepareEditResult>;
  upload(localPath: string, remotePath: string): Promise<CommandResults['sftp_upload' | 'ftp_upload']>;
}

export const isFtpKind = (shellType: string | undefined) => shellType === 'ftp' || shellType === 'ftps';

export function remoteFiles(api: FileApi, tabId: string, shellType: string | undefined): RemoteFiles {
  const ftp = isFtpKind(shellType);
  const prefix: Protocol = ftp ? 'ftp' : 'sftp';
  return {
    protocol: prefix,
    list: (path) => api[`${prefix}List` as const](tabId, path),
    stat: (path) => api[`${prefix}Stat` as const](tabId, path),
    mkdir: (path) => api[`${prefix}Mkdir` as const](tabId, path),
    remove: (path, isDir) => api[`${prefix}Remove` as const](tabId, path, isDir),
    rename: (oldPath, newPath) => api[`${prefix}Rename` as const](tabId, oldPath, newPath),
    copy: (srcPath, dstPath, isDir, opId) =>
      ftp ? api.ftpCopy(tabId, srcPath, dstPath, isDir) : api.sftpCopy(tabId, srcPath, dstPath, isDir, opId),
    detectEncoding: (path) => api[`${prefix}DetectEncoding` as const](tabId, path),
    prepareEdit: (remotePath) => api[`${prefix}PrepareEdit` as const](tabId, remotePath),
    upload: (localPath, remotePath) => api[`${prefix}Upload` as const](tabId, localPath, remotePath),
  };
}
