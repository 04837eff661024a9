import type { RemoteEntry } from './entries';

// The remote side's commands, chosen by the tab's kind: sftp_* for SSH tabs,
// ftp_* for FTP and FTPS tabs. Methods are looked up on each call.

export interface PathStat {
  size: number;
  modified: string | null;
}

export interface RemoteFullStat {
  isDir: boolean;
  size: number;
  modified: string | null;
  perms: number | null;
  uid: number | null;
  user: string | null;
  gid: number | null;
  group: string | null;
}

export interface EncodingGuess {
  encoding: string;
  confidence: string;
  isBinary: boolean;
  bom: string | null;
}

type Call = (...args: never[]) => Promise<unknown>;
export type FileApi = Record<string, Call>;

export interface RemoteFiles {
  protocol: 'sftp' | 'ftp';
  list(path: string): Promise<RemoteEntry[]>;
  stat(path: string): Promise<PathStat>;
  mkdir(path: string): Promise<unknown>;
  remove(path: string, isDir: boolean): Promise<unknown>;
  rename(oldPath: string, newPath: string): Promise<unknown>;
  copy(srcPath: string, dstPath: string, isDir: boolean, opId: string): Promise<unknown>;
  detectEncoding(path: string): Promise<EncodingGuess>;
  prepareEdit(remotePath: string): Promise<{ localPath: string }>;
  upload(localPath: string, remotePath: string): Promise<unknown>;
}

export const isFtpKind = (shellType: string | undefined) => shellType === 'ftp' || shellType === 'ftps';

export function remoteFiles(api: FileApi, tabId: string, shellType: string | undefined): RemoteFiles {
  const ftp = isFtpKind(shellType);
  const prefix = ftp ? 'ftp' : 'sftp';
  const call = <T>(name: string, ...args: unknown[]) => api[`${prefix}${name}`](...(args as never[])) as Promise<T>;
  return {
    protocol: ftp ? 'ftp' : 'sftp',
    list: (path) => call<RemoteEntry[]>('List', tabId, path),
    stat: (path) => call<PathStat>('Stat', tabId, path),
    mkdir: (path) => call('Mkdir', tabId, path),
    remove: (path, isDir) => call('Remove', tabId, path, isDir),
    rename: (oldPath, newPath) => call('Rename', tabId, oldPath, newPath),
    copy: (srcPath, dstPath, isDir, opId) =>
      ftp ? call('Copy', tabId, srcPath, dstPath, isDir) : call('Copy', tabId, srcPath, dstPath, isDir, opId),
    detectEncoding: (path) => call<EncodingGuess>('DetectEncoding', tabId, path),
    prepareEdit: (remotePath) => call<{ localPath: string }>('PrepareEdit', tabId, remotePath),
    upload: (localPath, remotePath) => call('Upload', tabId, localPath, remotePath),
  };
}
