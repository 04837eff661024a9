import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flush } from '../../../testing/fakeFetch';
import { clickSettled, renderViewSettled } from '../../../testing/render';
import type { TabConfig } from '../../../model/types';
import type { LocalEntry, RemoteEntry } from '../logic/entries';
import { createTransferQueue, type TransferApi } from '../logic/transferQueue';
import { paneCache } from '../store/paneCache';
import { FileManagerPane, type PaneDeps } from './FileManagerPane';
import { TransferCenterView } from './TransferCenter';

const remote = (name: string, members: Partial<RemoteEntry> = {}): RemoteEntry => ({
  name, is_dir: false, size: 10, modified: '1700000000', permissions: '-rw-r--r--', owner: 'u', ...members,
});
const local = (name: string, members: Partial<LocalEntry> = {}): LocalEntry => ({
  name, is_dir: false, size: 3, modified: '1700000000', path: `/home/me/${name}`, is_hidden: false, ...members,
});

function setUp(tab: TabConfig, listing: RemoteEntry[], answers: Record<string, (...args: never[]) => unknown> = {}) {
  const api: Record<string, ReturnType<typeof vi.fn>> = {};
  const base: Record<string, (...args: never[]) => unknown> = {
    localList: () => [local('a.txt'), local('b.txt'), local('docs', { is_dir: true })],
    localDesktopPath: () => '/home/me',
    sftpList: () => listing,
    ftpList: () => listing,
    ...answers,
  };
  for (const [name, answer] of Object.entries(base)) api[name] = vi.fn(async (...args: never[]) => answer(...args));
  const callable = new Proxy(api, {
    get: (target, name: string) => (target[name] ??= vi.fn(async () => null)),
  });
  const prompt = vi.fn<(message: string, value: string) => string | null>(() => null);
  const confirm = vi.fn(() => true);
  const alert = vi.fn();
  const queue = createTransferQueue({ api: callable as unknown as TransferApi, storage: localStorage, notifyPreferences: () => undefined });
  const deps: PaneDeps = {
    api: callable as never,
    queue,
    dialogs: { prompt, confirm, alert },
    storage: localStorage,
    announce: () => window.dispatchEvent(new Event('zembrik:preferences-changed')),
    subscribeProgress: () => () => undefined,
    expandDrop: async () => [],
  };
  const savePaths = vi.fn();
  const render = (connected = true) => renderViewSettled(<FileManagerPane tab={tab} connected={connected} deps={deps} savePaths={savePaths} />);
  return { api: callable, deps, prompt, confirm, alert, queue, savePaths, render };
}

const ftpTab: TabConfig = { id: 'ftp-1', name: 'ftp', shellType: 'ftp' };
const sshTab: TabConfig = { id: 'ssh-1', name: 'ssh', shellType: 'ssh', sftpRemotePath: '/srv' };

beforeEach(() => {
  localStorage.clear();
  paneCache.clear();
});

const buttons = (container: HTMLElement, text: string) => [...container.querySelectorAll('button')].filter((button) => button.textContent?.startsWith(text));
const remoteRow = (container: HTMLElement, name: string) =>
  [...container.querySelectorAll<HTMLElement>('.fm-remote .fm-row[data-name]')].find((row) => row.dataset.name === name)!;
const press = (key: string, members: KeyboardEventInit = {}) =>
  act(async () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, ...members }));
    await flush();
  });

describe('file manager pane', () => {
  it('lists both sides at first, shows server names as text and leaves out names that would escape the folder', async () => {
    const view = setUp(ftpTab, [remote('<img src=x onerror=alert(1)>'), remote('../evil'), remote('.profile'), remote('profile.'), remote('dir', { is_dir: true })]);
    const { container } = await view.render();
    expect(view.api.localList).toHaveBeenCalledWith('/home/me');
    expect(view.api.ftpList).toHaveBeenCalledWith('ftp-1', '/');
    expect(container.querySelector('h2')!.textContent).toBe('FTP File Manager File Transfer');
    const names = [...container.querySelectorAll('.fm-remote .fm-row .fm-name')].map((cell) => cell.textContent);
    expect(names).toEqual(['dir', '<img src=x onerror=alert(1)>', 'profile.']);
    expect(container.querySelector('img')).toBeNull();
    expect(view.savePaths).toHaveBeenCalledWith({ ftpRemotePath: '/' });
  });

  it('waits for the connection, and a pane shown before it leaves nothing cached', async () => {
    const view = setUp(sshTab, [remote('x')]);
    const waiting = await view.render(false);
    expect(waiting.container.textContent).toContain('SSH is not connected. Connect first to transfer files.');
    waiting.unmount();
    expect(view.api.sftpList).not.toHaveBeenCalled();
    const first = await view.render();
    expect(view.api.sftpList).toHaveBeenCalledWith('ssh-1', '/srv');
    first.unmount();
    const again = await view.render();
    expect(view.api.sftpList).toHaveBeenCalledTimes(1);
    expect(remoteRow(again.container, 'x')).toBeDefined();
  });

  it('refuses a rename with a trailing blank and deletes several entries, counting failures', async () => {
    const view = setUp(sshTab, [remote('a'), remote('b'), remote('c'), remote('d'), remote('e')], {
      sftpRemove: (_tab: never, path: never) => (String(path).endsWith('/b') || String(path).endsWith('/d') ? Promise.reject(`Failed to remove ${path}`) : null),
    });
    const { container } = await view.render();
    await clickSettled(remoteRow(container, 'a'));
    view.prompt.mockReturnValueOnce('new ');
    await press('F2');
    expect(container.querySelector('.fm-banner')!.textContent).toBe('Name must not contain / or leading/trailing spaces');
    expect(view.api.sftpRename).not.toHaveBeenCalled();

    await clickSettled(container.querySelector<HTMLInputElement>('.fm-remote .fm-heads input')!);
    await clickSettled(buttons(container, 'Delete (5)')[0]);
    expect(view.confirm).toHaveBeenCalledWith('Are you sure you want to delete the 5 selected files?');
    expect(view.api.sftpRemove).toHaveBeenCalledTimes(5);
    expect(container.querySelector('.fm-banner')!.textContent).toBe('Failed to delete 2/5 files (Failed to remove /srv/d)');
    expect(view.api.sftpList).toHaveBeenCalledTimes(2);
  });

  it('runs the custom command with the path as one word and shows an empty output as done', async () => {
    const view = setUp(sshTab, [remote("my file's")]);
    const { container } = await view.render();
    act(() => remoteRow(container, "my file's").dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
    view.prompt.mockImplementationOnce((_message, value) => value);
    await clickSettled([...container.querySelectorAll<HTMLElement>('.fm-menu button')].find((b) => b.textContent === 'Custom file command')!);
    expect(view.api.sshExec).toHaveBeenCalledWith('ssh-1', "ls -l '/srv/my file'\\''s'");
    expect(view.alert).toHaveBeenCalledWith('Command completed (no output)');
  });

  it('edits a remote file only once an editor is chosen, asking for one and saying so when none is', async () => {
    const view = setUp(sshTab, [remote('notes.txt')], {
      sftpPrepareEdit: () => ({ localPath: '/data/edit/notes.txt' }),
      localStat: () => ({ modified: '1700000000', size: 10 }),
      sftpStat: () => ({ modified: '1700000000', size: 10 }),
    });
    const { container } = await view.render();
    const edit = async () => {
      act(() => remoteRow(container, 'notes.txt').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
      await clickSettled([...container.querySelectorAll<HTMLElement>('.fm-menu button')].find((b) => b.textContent === 'Edit')!);
    };
    // Declined, then accepted with the chooser cancelled: nothing opens, the pane says why.
    for (const accepts of [false, true]) {
      view.confirm.mockReturnValueOnce(accepts);
      await edit();
      expect(view.confirm).toHaveBeenLastCalledWith('No editor is chosen for editing remote files. Choose one now?');
      expect(container.querySelector('.fm-banner')!.textContent).toBe('No editor chosen: pick one with Choose Editor to edit remote files.');
    }
    expect(view.api.selectFile).toHaveBeenCalledTimes(1);
    expect(view.api.localOpenFile).not.toHaveBeenCalled();
    // Chosen in the chooser: kept, and the file opens in it.
    view.api.selectFile.mockResolvedValueOnce('/usr/bin/gedit');
    await edit();
    expect(view.api.localOpenFile).toHaveBeenCalledWith('/data/edit/notes.txt', '/usr/bin/gedit');
    expect(localStorage.getItem('zembrik.sftp.editorPath')).toBe('/usr/bin/gedit');
    const asked = view.confirm.mock.calls.length;
    await edit();
    expect(view.confirm).toHaveBeenCalledTimes(asked);
    expect(view.api.localOpenFile).toHaveBeenCalledTimes(2);
  });

  it('pastes only in another folder; a cut empties the clipboard', async () => {
    const view = setUp(sshTab, [remote('x')]);
    const { container } = await view.render();
    await clickSettled(remoteRow(container, 'x'));
    await press('x', { ctrlKey: true });
    const pasteButton = () => buttons(container, 'Paste')[0];
    expect(pasteButton().disabled).toBe(true);
    expect(pasteButton().title).toContain('already in this folder');
    await act(async () => {
      const field = container.querySelector<HTMLInputElement>('[aria-label="Remote path"]')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, '/tmp');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      await flush();
    });
    await clickSettled(pasteButton());
    expect(view.confirm).toHaveBeenCalledWith('"x" already exists. Overwrite?');
    expect(view.api.sftpRename).toHaveBeenCalledWith('ssh-1', '/srv/x', '/tmp/x');
    expect(pasteButton().disabled).toBe(true);
  });

  it('changes the mode in the properties dialog and refuses a cleared owner', async () => {
    const view = setUp(sshTab, [remote('run.sh')], {
      sftpFullStat: () => ({ isDir: false, size: 10, modified: '1700000000', perms: 0o100755, uid: 1000, user: 'me', gid: 1000, group: 'me' }),
    });
    const { container } = await view.render();
    await clickSettled(remoteRow(container, 'run.sh'));
    await press('F9');
    const dialog = container.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.getAttribute('aria-label')).toBe('Properties: run.sh');
    await clickSettled([...dialog.querySelectorAll('label')].find((label) => label.textContent === 'Set GID')!.querySelector('input')!);
    expect(dialog.querySelector('[data-testid="mode"]')!.textContent).toBe('2755');
    await act(async () => {
      const uid = dialog.querySelector<HTMLInputElement>('[name="uid"]')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(uid, '');
      uid.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickSettled(buttons(dialog, 'OK')[0]);
    expect(dialog.querySelector('[role="alert"]')!.textContent).toBe('Owner/Group must be numeric UID/GID');
    expect(view.api.sftpSetStat).not.toHaveBeenCalled();

    await act(async () => {
      const uid = dialog.querySelector<HTMLInputElement>('[name="uid"]')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(uid, '0');
      uid.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await clickSettled(buttons(dialog, 'OK')[0]);
    expect(view.api.sftpSetStat).toHaveBeenCalledWith('ssh-1', '/srv/run.sh', 0o2755, 0, 1000);
    expect(container.querySelector('[role="dialog"]')).toBeNull();
  });

  it('queues the checked local entries only, then refreshes the remote side when they end', async () => {
    const view = setUp(sshTab, []);
    const { container } = await view.render();
    const localRows = [...container.querySelectorAll<HTMLInputElement>('.fm-local .fm-row input')];
    await clickSettled(localRows[1]);
    await clickSettled(localRows[2]);
    await clickSettled(buttons(container, '↑ Upload (2)')[0]);
    expect(view.queue.snapshot().map((entry) => [entry.name, entry.remotePath, entry.isTree])).toEqual([
      ['a.txt', '/srv/a.txt', false],
      ['b.txt', '/srv/b.txt', false],
    ]);
    await act(flush);
    expect(view.api.sftpList).toHaveBeenCalledTimes(3);
  });

  it('shows a server name that is not UTF-8 as it reads and downloads it under that name by its own name', async () => {
    // Two GBK names as the listing carries them: their bytes kept apart, their readable forms beside.
    const nihao = remote('\uefc4\uefe3\uefba\uefc3.txt', { displayName: '你好.txt' });
    const ninhao = remote('\uefc4\ueffa\uefba\uefc3.txt', { displayName: '您好.txt' });
    const view = setUp(sshTab, [nihao, ninhao, remote('plain.txt')]);
    const { container } = await view.render();
    const names = [...container.querySelectorAll('.fm-remote .fm-row[data-name] .fm-name')].map((cell) => cell.textContent);
    expect(names.sort()).toEqual(['plain.txt', '你好.txt', '您好.txt']);
    await clickSettled(remoteRow(container, ninhao.name).querySelector('input')!);
    await clickSettled(buttons(container, '↓ Download')[0]);
    expect(view.queue.snapshot().map((entry) => [entry.name, entry.localPath, entry.remotePath])).toEqual([
      ['您好.txt', '/home/me/您好.txt', `/srv/${ninhao.name}`],
    ]);
  });

  it('opens a 10,000-entry folder rendering only the rows in view', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => remote(`file-${i}.log`));
    const view = setUp(ftpTab, many);
    const { container } = await view.render();
    const rows = container.querySelectorAll('.fm-remote .fm-row');
    expect(container.querySelector('.fm-remote .fm-rows')!.getAttribute('data-count')).toBe('10000');
    expect(rows.length).toBeLessThan(100);
  });

  it('shows the transfer centre with the last eight entries and the active count', async () => {
    const view = setUp(ftpTab, []);
    view.queue.setPaused(true);
    for (let i = 0; i < 20; i++) view.queue.enqueue({ tabId: 'ftp-1', protocol: 'ftp', direction: 'upload', name: `f${i}`, localPath: `/l/f${i}`, remotePath: `/r/f${i}` });
    await renderViewSettled(<TransferCenterView queue={view.queue} />);
    const centre = document.querySelector<HTMLElement>('.transfer-center')!;
    expect(centre.querySelectorAll('.tc-row')).toHaveLength(8);
    expect(centre.querySelector('.tc-summary')!.textContent).toBe('20 active task(s)');
    expect(centre.querySelector('.tc-name')!.textContent).toBe('f12');
  });
});
