import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeWorkspace } from '../../../testing/fakeWorkspace';
import { clickSettled, renderViewSettled, typeInto } from '../../../testing/render';
import { createHostLibrary, STORAGE_KEY, type SshConfigHost } from '../logic/hostLibrary';
import { HostLibraryPanelView } from './HostLibraryPanelView';

const secrets = {
  hostLibrarySecretSet: vi.fn(async () => null),
  hostLibrarySecretGet: vi.fn(async () => null),
  hostLibrarySecretDelete: vi.fn(async () => null),
};

beforeEach(() => localStorage.clear());

async function render(sshConfigHosts: () => Promise<SshConfigHost[]> = async () => []) {
  const library = createHostLibrary({ storage: localStorage, secrets });
  const workspace = fakeWorkspace();
  const onClose = vi.fn();
  const { container } = await renderViewSettled(
    <HostLibraryPanelView onClose={onClose} library={library} workspace={workspace.state} sshConfigHosts={sshConfigHosts} />,
  );
  const button = (text: string) => [...container.querySelectorAll('button')].find((candidate) => candidate.textContent === text)!;
  const click = clickSettled;
  const type = (name: string, value: string) => typeInto(container.querySelector<HTMLInputElement>(`[name="${name}"]`)!, value);
  return { container, library, workspace, onClose, button, click, type };
}

describe('host library dialog', () => {
  it('refuses a blank address, saves a new host with its tags and deletes the ticked ones', async () => {
    const view = await render();
    expect(view.container.textContent).toContain('The library is empty.');
    await view.click(view.button('New host'));
    view.type('hostAddress', '   ');
    await view.click(view.button('Save'));
    expect(view.container.querySelector('[role="status"]')!.textContent).toBe('Address is required.');
    expect(localStorage.getItem(STORAGE_KEY)).toBeNull();

    view.type('hostAddress', ' web.example ');
    view.type('hostTags', 'a, b，c  d');
    await view.click(view.button('Save'));
    expect(view.library.entries()).toMatchObject([{ name: 'web.example', host: 'web.example', tags: ['a', 'b', 'c', 'd'] }]);
    expect(view.container.textContent).toContain('never');

    const tick = view.container.querySelector<HTMLInputElement>('.hl-row input[type="checkbox"]')!;
    await view.click(tick);
    expect(view.container.textContent).toContain('1 selected');
    await view.click(view.button('Delete'));
    expect(view.library.entries()).toEqual([]);
    expect(view.container.textContent).toContain('0 selected');
  });

  it('shows the import error as the notice and adds nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const view = await render(async () => Promise.reject('Failed to read /home/u/.ssh/config: Permission denied'));
    await view.click(view.button('Import from ~/.ssh/config'));
    expect(view.container.querySelector('[role="status"]')!.textContent).toBe('Permission denied');
    expect(view.library.entries()).toEqual([]);
  });

  it('connects one entry as a tab and closes; Escape closes too', async () => {
    const view = await render(async () => [{ host: 'a', host_name: null, user: null, port: null, identity_file: null, proxy_jump: null }]);
    await view.click(view.button('Import from ~/.ssh/config'));
    expect(view.container.textContent).toContain('Imported 1, skipped 0.');
    await view.click(view.button('Connect'));
    expect(view.workspace.state().tabs).toMatchObject([{ shellType: 'ssh', sshHost: 'a', name: 'a' }]);
    expect(view.onClose).toHaveBeenCalledOnce();
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(view.onClose).toHaveBeenCalledTimes(2);
  });
});
