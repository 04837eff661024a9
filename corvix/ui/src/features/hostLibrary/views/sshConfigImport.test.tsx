import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { flush } from '../../../testing/fakeFetch';
import { fakeWorkspace } from '../../../testing/fakeWorkspace';
import { renderViewSettled } from '../../../testing/render';
import type { SshConfigHost } from '../logic/hostLibrary';
import { detailText, initialTicks, shortPath, tabFieldsOfConfigHost } from '../logic/sshConfigImport';
import { SshConfigImportDialogView } from './SshConfigImportDialogView';

const host = (members: Partial<SshConfigHost>): SshConfigHost => ({
  host: 'alias', host_name: null, user: null, port: null, identity_file: null, proxy_jump: null, ...members,
});

describe('ssh config entries', () => {
  it.each([
    [host({}), { name: 'alias', sshHost: 'alias', sshPort: 22, sshUser: '', sshAuthMethod: 'password', sshPrivateKeyPath: '', sshJumpHost: '' }],
    [host({ host_name: ' real ', port: 2222, user: ' me ', identity_file: ' /k ', proxy_jump: ' b1 ' }), { name: 'alias', sshHost: 'real', sshPort: 2222, sshUser: 'me', sshAuthMethod: 'key', sshPrivateKeyPath: '/k', sshJumpHost: 'b1' }],
    [host({ identity_file: '   ', port: 0 }), { sshAuthMethod: 'password', sshPrivateKeyPath: '', sshPort: 22 }],
    [host({ host: '*', host_name: 'gw' }), { name: '*', sshHost: 'gw' }],
  ])('%j becomes the tab fields %j', (entry, fields) => {
    expect(tabFieldsOfConfigHost(entry)).toMatchObject(fields);
  });

  it('shows user@host and a port other than 22; shortens long key paths', () => {
    expect([detailText(host({ user: 'u', host_name: 'h', port: 22 })), detailText(host({ port: 2222 }))]).toEqual(['u@h', 'alias:2222']);
    const long = `/${'a'.repeat(42)}`;
    expect(shortPath(long)).toBe(`...${long.slice(-39)}`);
    expect(shortPath(` ${'b'.repeat(42)} `)).toBe('b'.repeat(42));
    expect([...initialTicks([host({ host: '*' }), host({}), host({ host: 'db?' })])]).toEqual([1]);
  });
});

describe('import dialog', () => {
  /** `answer` may give what the native side never sends (null): the dialog reads what comes. */
  async function render(answer: () => Promise<unknown>) {
    const workspace = fakeWorkspace();
    workspace.store.setState({ storeLoaded: true });
    const onImported = vi.fn();
    const onClose = vi.fn();
    const { container, unmount } = await renderViewSettled(
      <SshConfigImportDialogView onClose={onClose} onImported={onImported} workspace={workspace.state} sshConfigHosts={answer as () => Promise<SshConfigHost[]>} />,
    );
    const importButton = container.querySelector<HTMLButtonElement>('[data-action="ssh-import"]')!;
    return { container, workspace, onImported, onClose, importButton, unmount };
  }

  it('ticks all but wildcards and imports the ticked entries once, however often Import is pressed', async () => {
    const view = await render(async () => [host({ host: '*' }), host({ host: 'a', port: 2222 }), host({ host: 'b', proxy_jump: 'j' })]);
    expect(view.container.textContent).toContain('2 host(s) selected');
    expect(view.container.textContent).toContain('wildcard');
    expect(view.container.textContent).toContain('jump: j');
    await act(async () => {
      view.importButton.click();
      view.importButton.click();
      await flush();
    });
    expect(view.workspace.state().tabs.map((tab) => [tab.name, tab.sshPort])).toEqual([['a', 2222], ['b', 22]]);
    expect(view.onImported.mock.calls).toEqual([[2]]);
    expect(view.onClose).toHaveBeenCalledOnce();
  });

  it('shows the empty text for no hosts and the error text for a failed read', async () => {
    const empty = await render(async () => null);
    expect(empty.container.textContent).toContain('No ~/.ssh/config found, or it has no Host entries');
    empty.unmount();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failed = await render(async () => Promise.reject('Failed to read /home/u/.ssh/config: Permission denied'));
    expect(failed.container.textContent).toContain('Failed to read: Failed to read /home/u/.ssh/config: Permission denied');
    expect(failed.importButton.disabled).toBe(true);
  });
});
