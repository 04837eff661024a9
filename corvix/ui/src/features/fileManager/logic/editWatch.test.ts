import { describe, expect, it, vi } from 'vitest';
import { createEditWatch, type EditEntry } from './editWatch';
import type { PathStat, RemoteFiles } from './remoteFiles';

/** A local copy and a remote file whose stats the test changes. */
function setUp(confirm = true) {
  const local: PathStat = { size: 5, modified: '100' };
  const remote: PathStat = { size: 5, modified: '90' };
  const files = {
    protocol: 'sftp',
    prepareEdit: vi.fn(async () => ({ localPath: '/data/remote-edit/t1/1-a.txt' })),
    stat: vi.fn(async () => ({ ...remote })),
    detectEncoding: vi.fn(async () => Promise.reject('binary?')),
    upload: vi.fn(async () => {
      remote.size = local.size;
      remote.modified = '200';
      return null;
    }),
  } as unknown as RemoteFiles & Record<'upload' | 'stat', ReturnType<typeof vi.fn>>;
  let shown: readonly EditEntry[] = [];
  const uploaded = vi.fn();
  const confirmOverwrite = vi.fn(() => confirm);
  const watch = createEditWatch({
    files,
    localStat: vi.fn(async () => ({ ...local })),
    openFile: vi.fn(async () => null),
    confirmOverwrite,
    remoteChangedText: 'Remote file changed outside this editor',
    uploaded,
    changed: (entries) => (shown = entries),
  });
  return { watch, files, local, remote, uploaded, confirmOverwrite, shown: () => shown };
}

describe('edit in place', () => {
  it('uploads a save once, not again on the next tick, and tells the pane', async () => {
    const view = setUp();
    await view.watch.open('a.txt', '/srv/a.txt', null);
    expect(view.shown()).toMatchObject([{ status: 'watching', baseRemoteModified: '90', lastUploadedModified: '100' }]);
    expect(view.shown()[0].encoding).toBeUndefined();
    await view.watch.tick();
    expect(view.files.upload).not.toHaveBeenCalled();
    view.local.modified = '101';
    view.local.size = 6;
    await view.watch.tick();
    await view.watch.tick();
    expect(view.files.upload).toHaveBeenCalledTimes(1);
    expect(view.files.upload).toHaveBeenCalledWith('/data/remote-edit/t1/1-a.txt', '/srv/a.txt');
    expect(view.shown()).toMatchObject([{ status: 'uploaded', baseRemoteModified: '200', baseRemoteSize: 6, lastUploadedSize: 6 }]);
    expect(view.uploaded).toHaveBeenCalledWith('/srv/a.txt');
  });

  it('asks when the remote file changed; declining leaves a conflict no tick touches', async () => {
    const view = setUp(false);
    await view.watch.open('a.txt', '/srv/a.txt', null);
    view.remote.modified = '95';
    view.local.modified = '101';
    await view.watch.tick();
    expect(view.confirmOverwrite).toHaveBeenCalledWith('a.txt');
    expect(view.shown()).toMatchObject([{ status: 'conflict', error: 'Remote file changed outside this editor' }]);
    await view.watch.tick();
    expect(view.confirmOverwrite).toHaveBeenCalledTimes(1);
    expect(view.files.upload).not.toHaveBeenCalled();
  });

  it('records a failed upload as an error and tries again at a later tick', async () => {
    const view = setUp();
    await view.watch.open('a.txt', '/srv/a.txt', null);
    view.local.modified = '101';
    view.files.upload.mockRejectedValueOnce('Failed to write remote file: Failure: quota');
    await view.watch.tick();
    expect(view.shown()).toMatchObject([{ status: 'error', error: 'Failed to write remote file: Failure: quota' }]);
    await view.watch.tick();
    expect(view.shown()).toMatchObject([{ status: 'uploaded' }]);
  });

  it('keeps a save made during the upload waiting for the next tick', async () => {
    const view = setUp();
    await view.watch.open('a.txt', '/srv/a.txt', null);
    view.local.modified = '101';
    view.files.upload.mockImplementationOnce(async () => {
      view.local.modified = '102';
      return null;
    });
    await view.watch.tick();
    await view.watch.tick();
    expect(view.files.upload).toHaveBeenCalledTimes(2);
  });

  it('keeps only the newer opening of a path, and Stop ends it', async () => {
    const view = setUp();
    await view.watch.open('a.txt', '/srv/a.txt', null);
    await view.watch.open('a.txt', '/srv/a.txt', '/usr/bin/vim');
    expect(view.shown()).toHaveLength(1);
    view.watch.stop('/srv/a.txt');
    expect(view.shown()).toEqual([]);
  });
});
