import { describe, expect, it } from 'vitest';
import { shellTypesOffered } from '../../../model/shellTypes';
import { newTabRecord } from '../../../model/tabRecord';
import type { TabConfig } from '../../../model/types';
import { parseNumberField } from './numberField';
import { connectionChanged, fillWorkingValues, kindOptions, reconnectOffered, saveRecord, type WorkingValues } from './workingValues';

const UNTITLED = 'Untitled';

/** The tab after a save: the record merged, undefined members removed, as the store does. */
function saved(tab: TabConfig, edit: (values: WorkingValues) => void = () => undefined): TabConfig {
  const filled = fillWorkingValues(tab, 'bash');
  const values = structuredClone(filled);
  edit(values);
  const next: TabConfig = { ...tab, ...saveRecord(values, { tab, filled, untitled: UNTITLED }) };
  for (const [key, value] of Object.entries(next)) if (value === undefined) delete next[key];
  return next;
}

const FORWARD = { id: 'f1', type: 'local', localHost: '127.0.0.1', localPort: 8080, remoteHost: 'db', remotePort: 5432, enabled: true };

describe('number fields', () => {
  it.each([
    ['', 22, 22],
    ['0', 22, 22],
    ['2222', 22, 2222],
    ['  2222abc', 22, 2222],
    ['+7', 22, 7],
    ['-5', 22, -5],
    ['70000', 22, 70000],
    ['abc', 21, 21],
    ['0x10', 21, 21],
  ])('%j reads as %#', (text, fallback, expected) => {
    expect(parseNumberField(text, fallback)).toBe(expected);
  });
});

describe('save record per kind', () => {
  it('a new cmd tab saved unchanged keeps its name and kind and loses every connection member', () => {
    const tab = newTabRecord('cmd');
    const after = saved(tab);
    expect(after).toEqual({
      id: tab.id,
      name: 'CMD',
      shellType: 'cmd',
      cwd: '',
      neverClose: false,
      rdpDeviceId: '',
      deskRoom: '',
      deskRelay: '',
      deskRelayWss: '',
      deskToken: '',
      deskDeviceId: '',
    });
  });

  it.each([
    ['ssh', 'sshPort', 'sshPort', 22],
    ['ftp', 'ftpPort', 'ftpPort', 21],
    ['ftps', 'ftpPort', 'ftpPort', 990],
    ['rdp', 'rdpPort', 'rdpPort', 3389],
  ] as const)('a cleared or 0 %s port saves its default, "2222" saves 2222', (kind, field, member, fallback) => {
    const tab = { ...newTabRecord(kind), [member]: 4444 };
    for (const [typed, expected] of [['', fallback], ['0', fallback], ['2222', 2222]] as const) {
      expect(saved(tab, (values) => (values[field] = typed))[member]).toBe(expected);
    }
  });

  it('an ssh tab trims its texts, keeps secrets as typed and saves only enabled forwards with a port', () => {
    const after = saved(newTabRecord('ssh'), (values) => {
      Object.assign(values, {
        name: '',
        sshHost: ' host ',
        sshUser: ' me ',
        sshPassword: ' pw ',
        sshPassphrase: ' pp ',
        sshAuthMethod: 'key',
        sshPrivateKeyPath: ' ~/.ssh/id ',
        sshHostKeyFingerprint: '  ',
        sshPortForwards: [
          FORWARD,
          { ...FORWARD, id: 'off', enabled: false },
          { ...FORWARD, id: 'none', localPort: undefined, remotePort: undefined },
          { id: 'dyn', type: 'dynamic', localPort: 1080, remoteHost: 'kept', remotePort: 9, enabled: true },
        ],
      });
    });
    expect(after).toMatchObject({
      name: UNTITLED,
      sshHost: 'host',
      sshUser: 'me',
      sshPort: 22,
      sshPassword: ' pw ',
      sshPassphrase: ' pp ',
      sshPrivateKeyPath: '~/.ssh/id',
      sshAuthMethod: 'key',
      sshFileProtocol: 'sftp',
      sshAgentForward: false,
      cwd: '',
    });
    expect(after.sshPortForwards!.map((row) => row.id)).toEqual(['f1', 'dyn']);
    expect(after.sshPortForwards![1]).toMatchObject({ remoteHost: 'kept', remotePort: 9 });
    for (const absent of ['sshHostKeyFingerprint', 'ftpPort', 'rdpPort', 'wslDistro', 'autoExecScript', 'expectRules']) {
      expect(after, absent).not.toHaveProperty(absent);
    }
  });

  it('jump port, user and fingerprint are saved only with a jump host', () => {
    const typed = (jumpHost: string) =>
      saved(newTabRecord('ssh'), (values) =>
        Object.assign(values, { sshJumpHost: jumpHost, sshJumpPort: '2200', sshJumpUser: ' j ', sshJumpHostKeyFingerprint: ' SHA256:x ' }),
      );
    const without = typed('  ');
    for (const member of ['sshJumpHost', 'sshJumpPort', 'sshJumpUser', 'sshJumpHostKeyFingerprint']) expect(without).not.toHaveProperty(member);
    expect(typed(' b1,b2 ')).toMatchObject({ sshJumpHost: 'b1,b2', sshJumpPort: 2200, sshJumpUser: 'j', sshJumpHostKeyFingerprint: 'SHA256:x' });
  });

  it('an rdp tab with an empty name is named by its host, and by host:port off 3389', () => {
    const named = (host: string, port: string) =>
      saved(newTabRecord('rdp'), (values) => Object.assign(values, { name: '', rdpHost: host, rdpPort: port })).name;
    expect(named(' 10.0.0.5 ', '3389')).toBe('10.0.0.5');
    expect(named('10.0.0.5', '3390')).toBe('10.0.0.5:3390');
    expect(named('  ', '3390')).toBe(UNTITLED);
  });

  it('an rdp tab saves its rules back unchanged; other kinds save the edited list, absent when empty', () => {
    const rule = { id: 'exp-1', pattern: '', response: 'y', mode: 'substring', ignoreCase: false, sendEnter: true, once: true, enabled: true, timeoutMs: 0 };
    const rdp = { ...newTabRecord('rdp'), expectRules: [rule] };
    expect(saved(rdp, (values) => (values.expectRules = [])).expectRules).toEqual([rule]);
    const bash = { ...newTabRecord('bash'), expectRules: [rule] };
    expect(saved(bash, (values) => (values.expectRules = [])).expectRules).toBeUndefined();
    expect(saved(bash).expectRules).toEqual([rule]);
  });

  it('ftp and ftps tabs trim texts, default the remote folder and drop an empty local folder', () => {
    const after = saved(newTabRecord('ftps'), (values) =>
      Object.assign(values, { ftpHost: ' f ', ftpUser: ' u ', ftpPort: '', ftpRemotePath: '  ', ftpLocalPath: ' ', ftpPassive: false, ftpPassword: 'x' }),
    );
    expect(after).toMatchObject({ ftpHost: 'f', ftpUser: 'u', ftpPort: 990, ftpRemotePath: '/', ftpPassive: false, ftpEncoding: 'utf-8', ftpPassword: 'x' });
    expect(after).not.toHaveProperty('ftpLocalPath');
    expect(after).not.toHaveProperty('sshPort');
  });

  it('a desk tab keeps its kind and desk fields; its cwd becomes empty', () => {
    const desk = { ...newTabRecord('desk'), cwd: '/x', deskRoom: 'r', deskToken: 't', deskDeviceId: 'd' };
    expect(saved(desk)).toMatchObject({ shellType: 'desk', cwd: '', deskRoom: 'r', deskToken: 't', deskDeviceId: 'd' });
  });

  it('local shells keep cwd untrimmed and drop an empty script; sessionLogMode is absent for inherit', () => {
    const after = saved(newTabRecord('bash'), (values) => Object.assign(values, { cwd: ' /tmp ', autoExecScript: ' ', sessionLogMode: 'inherit' }));
    expect(after.cwd).toBe(' /tmp ');
    expect(after).not.toHaveProperty('autoExecScript');
    expect(after).not.toHaveProperty('sessionLogMode');
    expect(saved(newTabRecord('bash'), (values) => (values.sessionLogMode = 'off')).sessionLogMode).toBe('off');
  });

  it('leaves a secret the user did not touch as the tab holds it, absent included', () => {
    const tab = newTabRecord('ssh');
    delete tab.sshPassword; // held by the native side only
    const record = saveRecord(fillWorkingValues(tab, 'bash'), { tab, filled: fillWorkingValues(tab, 'bash'), untitled: UNTITLED });
    expect(record).not.toHaveProperty('sshPassword');
    expect(saved(tab, (values) => (values.sshPassword = 'new')).sshPassword).toBe('new');
  });
});

describe('kinds and working values', () => {
  it('offers the Linux row in the dialog order, ftps before ftp', () => {
    expect(kindOptions(shellTypesOffered('Mozilla/5.0 (X11; Linux x86_64)'))).toEqual(['zsh', 'bash', 'ssh', 'ftps', 'ftp', 'rdp']);
    expect(kindOptions(shellTypesOffered('Mozilla/5.0 (Windows NT 10.0)'))).toEqual(['cmd', 'powershell', 'wsl', 'ssh', 'ftps', 'ftp', 'rdp']);
  });

  it('fills absent, empty and 0 members with their fallbacks', () => {
    const values = fillWorkingValues({ id: 't', name: 'n', sshPort: 0, ftpPassive: false, wslDistro: '' }, 'bash');
    expect(values).toMatchObject({ shellType: 'bash', sshPort: '22', ftpPort: '21', rdpPort: '3389', wslDistro: 'Ubuntu', ftpPassive: false, sshAgentForward: false, sessionLogMode: 'inherit', ftpRemotePath: '/', rdpDriveRedirect: 'downloads' });
  });
});

describe('connection-change test and reconnect', () => {
  const ssh: TabConfig = { ...newTabRecord('ssh'), sshHost: 'h', sshPortForwards: [FORWARD] };
  const rdp: TabConfig = { ...newTabRecord('rdp'), rdpHost: 'r' };
  const changed = (tab: TabConfig, edit: Partial<WorkingValues>) => connectionChanged({ ...fillWorkingValues(tab, 'bash'), ...edit }, tab);

  it.each([
    ['name', { name: 'other' }, false],
    ['group', { groupId: 'g' }, false],
    ['fingerprint', { sshHostKeyFingerprint: 'SHA256:x' }, false],
    ['rules', { expectRules: [] }, false],
    ['host with spaces', { sshHost: ' h ' }, false],
    ['port 0 against 22', { sshPort: '0' }, false],
    ['port', { sshPort: '2222' }, true],
    ['password', { sshPassword: 'x' }, true],
    ['jump port without a jump host', { sshJumpPort: '2200' }, false],
    ['jump host', { sshJumpHost: 'b' }, true],
    ['a switched-off extra forward', { sshPortForwards: [FORWARD, { ...FORWARD, id: 'x', enabled: false }] }, false],
    ['forwards', { sshPortForwards: [] }, true],
    ['kind', { shellType: 'bash' }, true],
  ] as const)('ssh: %s changed → %s', (_, edit, expected) => {
    expect(changed(ssh, edit as Partial<WorkingValues>)).toBe(expected);
  });

  it.each([
    [{ rdpPort: '3390' }, true],
    [{ rdpResolution: '1920x1080' }, true],
    [{ rdpDriveRedirect: 'all' }, true],
    [{ rdpDomain: ' ' }, false],
    [{ name: 'x' }, false],
  ] as const)('rdp: %j → %s', (edit, expected) => {
    expect(changed(rdp, edit as Partial<WorkingValues>)).toBe(expected);
  });

  it.each([
    ['ssh', 'connected', false, false],
    ['ssh', 'idle', false, true],
    ['ssh', undefined, false, true],
    ['ssh', 'connected', true, true],
    ['rdp', 'connected', true, true],
    ['rdp', 'disconnected', false, true],
    ['ftps', 'idle', true, false],
    ['bash', 'idle', false, false],
  ] as const)('Save & Reconnect for %s in state %s (changed %s): %s', (kind, state, change, expected) => {
    const tab = newTabRecord(kind);
    const values = fillWorkingValues(tab, 'bash');
    if (change) Object.assign(values, { sshPort: '2222', rdpPort: '3390', ftpPort: '2121' });
    expect(reconnectOffered(values, tab, state)).toBe(expected);
  });
});
