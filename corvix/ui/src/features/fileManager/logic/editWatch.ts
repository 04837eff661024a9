import type { CommandResults } from '../../../api/commandContract';
import { failureText } from './failure';
import type { EncodingGuess, PathStat, RemoteFiles } from './remoteFiles';

// Edit in place: a remote file's local copy opened in an editor, uploaded back
// each time it is saved, with the user deciding when the remote file changed
// meanwhile.

export const EDIT_WATCH_INTERVAL_MS = 1800;

export type EditStatus = 'watching' | 'uploading' | 'uploaded' | 'conflict' | 'error';

export interface EditEntry {
  remotePath: string;
  localPath: string;
  name: string;
  baseRemoteModified: string | null;
  baseRemoteSize: number;
  lastUploadedModified: string | null;
  lastUploadedSize: number;
  encoding?: EncodingGuess;
  status: EditStatus;
  error?: string;
}

interface Options {
  files: RemoteFiles;
  localStat(path: string): Promise<PathStat>;
  openFile(path: string, editorPath: string | null): Promise<CommandResults['local_open_file']>;
  /** Asks whether the newer remote file may be overwritten. */
  confirmOverwrite(name: string): Promise<boolean> | boolean;
  remoteChangedText: string;
  /** The remote file was uploaded: the pane lists its folder again when it shows it. */
  uploaded(remotePath: string): void;
  changed(entries: readonly EditEntry[]): void;
}

const sameStat = (stat: PathStat, modified: string | null, size: number) => stat.modified === modified && stat.size === size;

export function createEditWatch(options: Options) {
  let entries: EditEntry[] = [];
  const inFlight = new Set<string>();

  const publish = () => options.changed(entries);
  const update = (remotePath: string, changes: Partial<EditEntry>) => {
    entries = entries.map((entry) => (entry.remotePath === remotePath ? { ...entry, ...changes } : entry));
    publish();
  };
  const current = (remotePath: string) => entries.find((entry) => entry.remotePath === remotePath);

  async function check(entry: EditEntry): Promise<void> {
    const { remotePath } = entry;
    try {
      const local = await options.localStat(entry.localPath);
      if (sameStat(local, entry.lastUploadedModified, entry.lastUploadedSize)) return;
      const remote = await options.files.stat(remotePath);
      if (!sameStat(remote, entry.baseRemoteModified, entry.baseRemoteSize)) {
        inFlight.add(remotePath);
        const overwrite = await options.confirmOverwrite(entry.name);
        if (!current(remotePath)) return;
        if (!overwrite) {
          update(remotePath, { status: 'conflict', error: options.remoteChangedText });
          return;
        }
      }
      inFlight.add(remotePath);
      update(remotePath, { status: 'uploading', error: undefined });
      await options.files.upload(entry.localPath, remotePath);
      const localAfter = await options.localStat(entry.localPath);
      const remoteAfter = await options.files.stat(remotePath);
      // A save during the upload is not in what was sent: keep the earlier state so the next tick sends it.
      const sent = sameStat(localAfter, local.modified, local.size) ? localAfter : local;
      if (current(remotePath))
        update(remotePath, {
          status: 'uploaded',
          baseRemoteModified: remoteAfter.modified,
          baseRemoteSize: remoteAfter.size,
          lastUploadedModified: sent.modified,
          lastUploadedSize: sent.size,
        });
      options.uploaded(remotePath);
    } catch (error) {
      if (current(remotePath)) update(remotePath, { status: 'error', error: failureText(error) });
    } finally {
      inFlight.delete(remotePath);
    }
  }

  return {
    entries: () => entries,
    /** Downloads the file, records its state and opens it; failures reject. */
    async open(name: string, remotePath: string, editorPath: string | null): Promise<void> {
      const { localPath } = await options.files.prepareEdit(remotePath);
      const [local, remote] = await Promise.all([options.localStat(localPath), options.files.stat(remotePath)]);
      const encoding = await options.files.detectEncoding(remotePath).catch(() => undefined);
      const entry: EditEntry = {
        remotePath,
        localPath,
        name,
        baseRemoteModified: remote.modified,
        baseRemoteSize: remote.size,
        lastUploadedModified: local.modified,
        lastUploadedSize: local.size,
        encoding,
        status: 'watching',
      };
      entries = [...entries.filter((other) => other.remotePath !== remotePath), entry];
      inFlight.delete(remotePath);
      publish();
      await options.openFile(localPath, editorPath);
    },
    stop(remotePath: string): void {
      entries = entries.filter((entry) => entry.remotePath !== remotePath);
      inFlight.delete(remotePath);
      publish();
    },
    /** One tick of the watch: every entry on its own, skipping running uploads and conflicts. */
    tick(): Promise<void> {
      const due = entries.filter((entry) => !inFlight.has(entry.remotePath) && entry.status !== 'conflict');
      return Promise.all(due.map(check)).then(() => undefined);
    },
  };
}

export type EditWatch = ReturnType<typeof createEditWatch>;
