import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { newTabRecord } from '../../../model/tabRecord';
import type { ShellType, TabConfig, TerminalState } from '../../../model/types';
import { flush } from '../../../testing/fakeFetch';
import { fakeWorkspace } from '../../../testing/fakeWorkspace';
import { clickSettled, renderView, typeInto } from '../../../testing/render';
import { exportFileName } from '../logic/diagnosis';
import { TabSettingsDialogView, type TabSettingsApi } from './TabSettingsDialogView';
import { looseApi } from '../../../testing/looseApi';

function fakeApi(overrides: Partial<Record<keyof TabSettingsApi, ReturnType<typeof vi.fn>>> = {}) {
  const fakes = {
    destroyTerminal: vi.fn(async () => null),
    setRdpVisible: vi.fn(async () => null),
    selectDirectory: vi.fn(async () => '/chosen'),
    selectFile: vi.fn(async () => null),
    saveFile: vi.fn(async () => '/tmp/report.json'),
    diagnoseSsh: vi.fn(async () => ({ ok: true, elapsedMs: 12, authMethods: ['password'], steps: [] })),
    exportDiagnosticReport: vi.fn(async () => null),
    ...overrides,
  };
  return looseApi<TabSettingsApi, typeof fakes>(fakes);
}

function open(tab: TabConfig, state: TerminalState = 'idle', api = fakeApi()) {
  vi.spyOn(window, 'focus').mockImplementation(() => undefined);
  const workspace = fakeWorkspace();
  workspace.store.setState({ tabs: [tab], activeTabId: tab.id, terminalStates: { [tab.id]: state } });
  const onClose = vi.fn();
  const { container, unmount } = renderView(
    <TabSettingsDialogView
      tabId={tab.id}
      onClose={onClose}
      store={workspace.store}
      api={api}
      offered={['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp']}
      defaultKind="bash"
      userAgent="Mozilla/5.0 (X11; Linux x86_64)"
    />,
  );
  const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('footer button')].map((button) => button.textContent);
  const click = (selector: string) => clickSettled(container.querySelector<HTMLElement>(selector)!);
  const type = (name: string, value: string) => typeInto(container.querySelector<HTMLInputElement>(`[name="${name}"]`)!, value);
  const savedTab = () => workspace.state().tabs[0];
  return { container, api, onClose, workspace, buttons, click, type, savedTab, unmount };
}

const sshTab = (members: Partial<TabConfig> = {}) => ({ ...newTabRecord('ssh'), sshHost: 'h', ...members });

describe('footer', () => {
  it.each([
    ['ssh', 'connected', ['Cancel', 'Save']],
    ['ssh', 'idle', ['Cancel', 'Save', 'Save & Reconnect']],
    ['rdp', 'connected', ['Cancel', 'Save']],
    ['rdp', 'disconnected', ['Cancel', 'Save', 'Save & Reconnect']],
    ['ftps', 'idle', ['Cancel', 'Save']],
    ['bash', 'idle', ['Cancel', 'Save']],
  ] as const)('%s tab, %s: %j', (kind: ShellType, state, expected) => {
    expect(open(newTabRecord(kind), state).buttons()).toEqual(expected);
  });

  it('a connected ssh tab with only its name changed saves without reconnecting', async () => {
    const view = open(sshTab(), 'connected');
    view.type('name', 'renamed');
    expect(view.buttons()).toEqual(['Cancel', 'Save']);
    await view.click('[data-action="save"]');
    expect(view.savedTab().name).toBe('renamed');
    expect(view.api.destroyTerminal).not.toHaveBeenCalled();
    expect(view.workspace.state().reconnectVersion).toEqual({});
    expect(view.onClose).toHaveBeenCalledOnce();
  });

  it('Save & Reconnect on ssh ends the session first; on rdp it only reconnects', async () => {
    const ssh = open(sshTab(), 'idle');
    await ssh.click('[data-action="save-reconnect"]');
    expect(ssh.api.destroyTerminal).toHaveBeenCalledWith(ssh.savedTab().id);
    expect(ssh.workspace.state().reconnectVersion[ssh.savedTab().id]).toBe(1);
    ssh.unmount();

    const rdp = open({ ...newTabRecord('rdp'), rdpHost: 'r' }, 'connected');
    rdp.type('rdpPort', '3390');
    await rdp.click('[data-action="save-reconnect"]');
    expect(rdp.api.destroyTerminal).not.toHaveBeenCalled();
    expect(rdp.savedTab().rdpPort).toBe(3390);
    expect(rdp.workspace.state().reconnectVersion[rdp.savedTab().id]).toBe(1);
  });

  it.each([
    ['Cancel', (view: ReturnType<typeof open>) => view.click('[data-action="cancel"]')],
    ['Escape', async () => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true })))],
  ])('%s closes the dialog and writes nothing', async (_, close) => {
    const view = open(sshTab());
    view.type('sshHost', 'changed');
    await close(view);
    expect(view.onClose).toHaveBeenCalledOnce();
    expect(view.savedTab().sshHost).toBe('h');
  });
});

describe('rdp window and browse buttons', () => {
  it('hides the rdp window while open and shows it on close only when the tab is active', () => {
    const view = open(newTabRecord('rdp'));
    expect(view.api.setRdpVisible).toHaveBeenCalledWith(view.savedTab().id, false);
    act(() => view.workspace.store.setState({ activeTabId: 'another' }));
    view.unmount();
    expect(view.api.setRdpVisible).toHaveBeenCalledTimes(1);

    const active = open(newTabRecord('rdp'));
    active.unmount();
    expect(active.api.setRdpVisible).toHaveBeenLastCalledWith(active.savedTab().id, true);
  });

  it('a chosen folder replaces the field; a cancelled file dialog changes nothing', async () => {
    const view = open(newTabRecord('bash'));
    await view.click('.ts-browse-row button');
    expect(view.container.querySelector<HTMLInputElement>('[name="cwd"]')!.value).toBe('/chosen');
    const buttons = view.container.querySelectorAll<HTMLButtonElement>('.ts-browse-row button');
    await act(async () => {
      buttons[1].click();
      await flush();
    });
    expect(view.api.selectFile).toHaveBeenCalledWith({
      filters: [
        { name: 'Script files', extensions: ['bat', 'cmd', 'ps1', 'sh', 'exe'] },
        { name: 'All files', extensions: ['*'] },
      ],
    });
    expect(view.container.querySelector<HTMLInputElement>('[name="autoExecScript"]')!.value).toBe('');
  });
});

describe('SSH diagnosis', () => {
  it('a failed diagnosis shows one error step labelled with the section title and 0ms', async () => {
    const view = open(sshTab(), 'idle', fakeApi({ diagnoseSsh: vi.fn(async () => Promise.reject('connect refused')) }));
    const diagnose = [...view.container.querySelectorAll('button')].find((button) => button.textContent === 'Test SSH Connection')!;
    await act(async () => {
      diagnose.click();
      await flush();
    });
    const report = view.container.querySelector('.ts-report')!;
    expect(report.getAttribute('data-ok')).toBe('false');
    expect(report.querySelector('.ts-report-heading')!.textContent).toBe('SSH Diagnostics0ms');
    expect([...report.querySelectorAll('.ts-step')].map((step) => [step.getAttribute('data-status'), step.textContent])).toEqual([
      ['error', 'SSH Diagnosticsconnect refused'],
    ]);
  });

  it('sends the working values, then exports the report through saveFile without any secret', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const view = open(sshTab({ sshPassword: 'hunter2' }));
    view.type('sshHost', ' edited ');
    const button = (text: string) => [...view.container.querySelectorAll('button')].find((candidate) => candidate.textContent === text)!;
    await act(async () => {
      button('Test SSH Connection').click();
      await flush();
    });
    expect(vi.mocked(view.api.diagnoseSsh).mock.calls[0][0]).toMatchObject({ shellType: 'ssh', sshHost: 'edited', sshPort: 22, sshPassword: 'hunter2' });
    await act(async () => {
      button('Export English Report').click();
      await flush();
    });
    const [{ defaultPath, filters }] = vi.mocked(view.api.saveFile).mock.calls[0] as unknown as [{ defaultPath: string; filters: unknown }];
    expect(defaultPath).toMatch(/^zembrik-ssh-diagnostic-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.json$/);
    expect(filters).toEqual([{ name: 'SSH Diagnostic Report', extensions: ['json'] }]);
    const [path, document] = vi.mocked(view.api.exportDiagnosticReport).mock.calls[0] as unknown as [string, Record<string, unknown>];
    expect(path).toBe('/tmp/report.json');
    expect(document).toMatchObject({
      format: 'zembrik-ssh-diagnostic-report',
      version: 1,
      application: { name: 'ZembrikShell', version: '1.0.0' },
      connection: { host: 'edited', port: 22, passwordConfigured: true, jumpHost: null, jumpPort: null, jumpUser: null },
      result: { ok: true, elapsedMs: 12 },
    });
    expect(JSON.stringify(document)).not.toContain('hunter2');
    expect(alert).toHaveBeenCalledWith('English diagnostic report exported without passwords, key passphrases, or tokens.');
  });
});

describe('export file name', () => {
  it('holds no ":" or "." but the one before json', () => {
    const name = exportFileName(new Date(Date.UTC(2026, 11, 15, 22, 5, 9, 7)));
    expect(name).toBe('zembrik-ssh-diagnostic-2026-12-15T22-05-09-007Z.json');
    expect(name.replace(/\.json$/, '')).not.toMatch(/[:.]/);
  });
});
