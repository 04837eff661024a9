import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CATALOGUES } from '../../../i18n/catalogues';
import { createTranslate } from '../../../i18n/translate';
import { fakeWorkspace, tab } from '../../../testing/fakeWorkspace';
import { looseApi } from '../../../testing/looseApi';
import { DEFAULT_CMD_ALIASES } from '../../workspace';
import { createSyncCipher, type SyncBlob } from '../logic/syncCrypto';
import { createAccountStore, type AccountApi } from './accountStore';
import { probeSyncData, pullWorkspace, pushWorkspace, setNewPin, unlockWithPin, type SyncApi, type SyncDeps } from './syncActions';

const t = createTranslate(CATALOGUES, 'en-US');
const cipher = createSyncCipher(1000);
const NOW = '12/17/2026, 1:00:00 PM';
const PIN = '246810';

function setup(stored: unknown = { tabs: [] }) {
  const accountApi = looseApi<AccountApi>({
    getToken: async () => null,
    saveToken: async () => null,
    clearToken: async () => null,
    getPinSettings: async () => null,
    savePinSettings: vi.fn(async () => null),
    clearPinSettings: async () => null,
    ssoProfile: async () => ({}),
    ssoLogout: async () => ({}),
  });
  const account = createAccountStore(accountApi);
  const workspace = fakeWorkspace(stored);
  const calls = {
    syncPull: vi.fn(async (): Promise<unknown> => ({ ok: false, error: 'no sync data' })),
    syncPush: vi.fn(async (..._args: Parameters<SyncApi['syncPush']>): Promise<unknown> => ({ ok: true })),
    getStore: vi.fn(async (): Promise<unknown> => workspace.lastSaved() ?? { tabs: [] }),
  };
  const api = looseApi<SyncApi, typeof calls>(calls);
  const deps: SyncDeps = { api, account, workspace: workspace.store, cipher, storage: localStorage, now: () => NOW, t };
  return { deps, api, account, accountApi, workspace };
}

/** Signs in and sets the PIN the way the panel does. */
async function withPin({ account, deps }: ReturnType<typeof setup>, pin = PIN) {
  await account.getState().setLogin('sid-1', { user_id: 'u1', email: '', phone: '', display_name: '', avatar_url: '' });
  expect((await setNewPin(deps, pin, pin)).kind).toBe('success');
}

const sealed = (snapshot: unknown, pin = PIN) => cipher.encryptSyncPayload(JSON.stringify(snapshot), pin);

beforeEach(() => localStorage.clear());

describe('setting and unlocking the PIN', () => {
  it.each([
    ['12345', '12345', 'error', 'PIN must be at least 6 characters'],
    ['123456', '123457', 'error', 'PINs do not match'],
    ['  123456 ', '123456', 'success', 'PIN set successfully'],
  ])('sets %j confirmed by %j: %s', async (pin, confirm, kind, text) => {
    const s = setup();
    expect(await setNewPin(s.deps, pin, confirm)).toEqual({ kind, text });
    const { pinHash, pinSalt } = s.account.getState();
    if (kind === 'success') expect(pinHash).toBe(await cipher.hashSyncPin('123456', pinSalt!));
    else expect(pinHash).toBeNull();
  });

  it.each([
    ['a four-character PIN', '1357', 'success', 'PIN verified. This machine is connected — you can download your data now.'],
    ['a five-character PIN with blanks', ' 13579 ', 'success', 'PIN verified. This machine is connected — you can download your data now.'],
    ['a three-character PIN', '135', 'error', 'PIN must be at least 4 characters'],
    ['another PIN', '9999', 'error', 'That PIN is not correct. Please try again.'],
  ])('unlocks with %s', async (_, typed, kind, text) => {
    const s = setup();
    const envelope = await sealed({ tabs: [] }, typed.trim().length >= 4 && typed !== '9999' ? typed.trim() : '1357');
    expect(await unlockWithPin(s.deps, 'sid-1', typed, envelope)).toEqual({ kind, text });
    const { pinHash, pinSalt, syncEnabled } = s.account.getState();
    expect(syncEnabled).toBe(kind === 'success');
    if (kind === 'success') expect(pinHash).toBe(await cipher.hashSyncPin(typed.trim(), pinSalt!));
  });

  it('pulls again when no envelope was cached, and says when there is none', async () => {
    const s = setup();
    expect(await unlockWithPin(s.deps, 'sid-1', '1357', null)).toEqual({ kind: 'error', text: 'No synced data on server' });
    s.api.syncPull.mockResolvedValueOnce({ ok: true, data: await sealed({ tabs: [] }, '1357') });
    expect((await unlockWithPin(s.deps, 'sid-1', '1357', null)).kind).toBe('success');
    expect(s.api.syncPull).toHaveBeenCalledWith('sid-1', expect.stringMatching(/^desktop-/));
  });

  it('probes what the service holds', async () => {
    const s = setup();
    const envelope = await sealed({});
    s.api.syncPull.mockResolvedValueOnce({ ok: true, data: envelope });
    expect(await probeSyncData(s.deps, 'sid')).toEqual({ probe: 'has-data', envelope });
    s.api.syncPull.mockResolvedValueOnce({ ok: true });
    expect(await probeSyncData(s.deps, 'sid')).toEqual({ probe: 'no-data' });
    s.api.syncPull.mockRejectedValueOnce('HTTP GET request failed: refused');
    expect(await probeSyncData(s.deps, 'sid')).toEqual({ probe: 'unknown' });
  });
});

describe('push', () => {
  it('encrypts the workspace snapshot, secrets included, and records the time', async () => {
    const s = setup({ tabs: [tab('a', { sshPassword: 'pa55' })], activeTabId: 'a', theme: 'ocean' });
    await s.workspace.state().loadFromStore();
    await withPin(s);
    expect(await pushWorkspace(s.deps, ` ${PIN} `)).toEqual({ message: { kind: 'success', text: `Uploaded successfully ${NOW}` }, done: true });
    const [token, blob, deviceId] = s.api.syncPush.mock.calls[0];
    expect([token, deviceId]).toEqual(['sid-1', localStorage.getItem('corvix.syncDeviceId')]);
    const plain = JSON.parse(await cipher.decryptSyncPayload(blob.ciphertext, blob.iv, blob.auth_tag, blob.salt, PIN));
    expect(Object.keys(plain)).toEqual(['tabs', 'closedTabs', 'groups', 'activeTabId', 'language', 'theme', 'cmdAliasSettings']);
    expect(plain).toMatchObject({ tabs: [{ id: 'a', sshPassword: 'pa55' }], activeTabId: 'a', theme: 'ocean' });
    expect(s.account.getState().lastSyncAt).toBe(NOW);
    expect(s.accountApi.savePinSettings).toHaveBeenLastCalledWith(expect.objectContaining({ lastSyncAt: NOW, userId: 'u1' }));
  });

  it.each([
    ['an empty PIN', '  ', 'Enter your sync PIN'],
    ['a wrong PIN', '135799', 'Incorrect PIN'],
  ])('sends nothing with %s', async (_, typed, text) => {
    const s = setup();
    await withPin(s);
    expect(await pushWorkspace(s.deps, typed)).toEqual({ message: { kind: 'error', text }, done: false });
    expect(s.api.syncPush).not.toHaveBeenCalled();
  });

  it.each([
    ['a refusal answer', async () => ({ ok: false, error: 'invalid or expired token' }), 'Your sign-in has expired, please sign in again'],
    ['a 403 status', async () => Promise.reject('HTTP 403 Forbidden: {"message":"no"}'), 'Your sign-in has expired, please sign in again'],
    ['a 500 status', async () => Promise.reject('HTTP 500 Internal Server Error: <html></html>'), 'Sync service error, please try again later'],
    ['a 400 status with a known error', async () => Promise.reject('HTTP 400 Bad Request: {"ok":false,"error":"invalid json"}'), 'Sync data is malformed, please try again'],
    ['no connection', async () => Promise.reject('HTTP POST request failed: Could not connect to server'), 'Cannot reach the sync server, please check your network'],
    ['a thrown error', async () => Promise.reject(new TypeError('Failed to fetch')), 'Cannot reach the sync server, please check your network'],
    ['an answer that is a bare text', async () => 'stored', 'Cannot reach the sync server, please check your network'],
    ['an answer without ok', async () => ({ stored: true }), 'Sync failed, please try again later'],
  ])('reports %s', async (_, syncPush, reason) => {
    const s = setup();
    await withPin(s);
    s.api.syncPush.mockImplementation(syncPush);
    expect(await pushWorkspace(s.deps, PIN)).toEqual({ message: { kind: 'error', text: `Upload failed：${reason}` }, done: false });
    expect(s.account.getState().lastSyncAt).toBeNull();
  });
});

describe('pull', () => {
  async function pulled(localTabs: string[], snapshot: Record<string, unknown>, change?: (s: ReturnType<typeof setup>) => void) {
    const s = setup({ tabs: localTabs.map((id) => tab(id, { cwd: 'local' })), activeTabId: localTabs[0] ?? null, theme: 'ocean', language: 'en-US' });
    await s.workspace.state().loadFromStore();
    await withPin(s);
    s.api.syncPull.mockResolvedValue({ ok: true, data: await sealed(snapshot) });
    change?.(s);
    return { s, result: await pullWorkspace(s.deps, PIN) };
  }

  it.each([
    ['keeps the local-only tab and says so', ['a', 'b'], ['b', 'c'], ['a', 'b', 'c'], `Downloaded and restored — 1 local-only item(s) kept ${NOW}`],
    ['replaces every local tab', ['a', 'b'], ['a', 'b'], ['a', 'b'], `Downloaded and restored ${NOW}`],
  ])('merges by id: %s', async (_, local, cloud, expected, text) => {
    const { s, result } = await pulled(local, { tabs: cloud.map((id) => tab(id, { cwd: 'cloud' })) });
    expect(result).toEqual({ message: { kind: 'success', text }, done: true });
    expect(s.workspace.state().tabs.map((t) => [t.id, t.cwd])).toEqual(expected.map((id) => [id, cloud.includes(id) ? 'cloud' : 'local']));
    expect(s.workspace.lastSaved()?.tabs.map((t) => t.id)).toEqual(expected);
    expect(s.account.getState().lastSyncAt).toBe(NOW);
  });

  it('takes the pulled settings, with their defaults when the snapshot has none', async () => {
    const { s } = await pulled(['a'], { tabs: [tab('a')] });
    expect(s.workspace.state()).toMatchObject({ theme: 'slate', language: 'system', activeTabId: 'a' });
    expect(s.workspace.state().cmdAliasSettings.aliases.map((alias) => alias.id)).toEqual(DEFAULT_CMD_ALIASES.map((alias) => alias.id));
    const other = await pulled(['a'], { tabs: [tab('c')], activeTabId: 'c', theme: 'forest', language: 'zh' });
    expect(other.s.workspace.state()).toMatchObject({ theme: 'forest', language: 'zh-CN', activeTabId: 'a' });
  });

  it('saves the secrets of the pulled tabs and leaves those of kept local tabs alone', async () => {
    const { s } = await pulled(['a'], { tabs: [tab('c', { sshPassword: 'from-cloud' })], closedTabs: [tab('d', { sshPassphrase: 'kp' })] }, (s) =>
      s.workspace.store.setState({ tabs: [tab('a', { sshPassword: 'typed at the prompt' })] }),
    );
    const saved = s.workspace.lastSaved()!;
    expect(saved.tabs.find((t) => t.id === 'c')?.sshPassword).toBe('from-cloud');
    expect(saved.closedTabs.find((t) => t.id === 'd')?.sshPassphrase).toBe('kp');
    expect(saved.tabs.find((t) => t.id === 'a')).not.toHaveProperty('sshPassword');
  });

  it('keeps the merge in memory and reports the tabs the save lost', async () => {
    const { s, result } = await pulled(['a'], { tabs: [tab('b'), tab('c')] }, (s) =>
      s.workspace.api.setStore.mockRejectedValue('写入失败: disk full'),
    );
    expect(result.message).toEqual({
      kind: 'error',
      text: 'Downloaded, but 3 item(s) failed to write to local storage — they will be lost after restart（写入失败: disk full）',
    });
    expect(s.workspace.state().tabs.map((t) => t.id)).toEqual(['a', 'b', 'c']);
    expect(s.account.getState().lastSyncAt).toBeNull();

    const partly = await pulled(['a'], { tabs: [tab('b')] }, (s) => s.api.getStore.mockResolvedValue({ tabs: [tab('a')] }));
    expect(partly.result.message.text).toBe('Downloaded, but 1 item(s) failed to write to local storage — they will be lost after restart');
  });

  it.each([
    ['another PIN sealed it', async () => ({ ok: true, data: await sealed({ tabs: [] }, 'other-pin') }), 'Decryption failed'],
    ['the plaintext is no JSON object', async () => ({ ok: true, data: await cipher.encryptSyncPayload('[1,2]', PIN) }), 'Decryption failed'],
    ['a part is missing', async () => ({ ok: true, data: { ...(await sealed({})), iv: undefined } }), 'Decryption failed'],
    ['nothing is stored', async () => ({ ok: true }), 'No synced data on server'],
    ['the service refuses', async () => ({ ok: false, error: 'no sync data' }), 'Download failed：No synced data on server'],
    ['the command is rejected', async () => Promise.reject('HTTP 401 Unauthorized: {"error":"missing token"}'), 'Download failed：Your sign-in has expired, please sign in again'],
  ])('changes nothing when %s', async (_, syncPull, text) => {
    const s = setup({ tabs: [tab('a')] });
    await s.workspace.state().loadFromStore();
    await withPin(s);
    s.api.syncPull.mockImplementation(syncPull as () => Promise<unknown>);
    expect((await pullWorkspace(s.deps, PIN)).message).toEqual({ kind: 'error', text });
    expect(s.workspace.state().tabs.map((t) => t.id)).toEqual(['a']);
    expect(s.workspace.api.setStore).not.toHaveBeenCalled();
  });

  it('opens on a second machine what the first pushed', async () => {
    const first = setup({ tabs: [tab('x', { sshPassword: 'pw' })], activeTabId: 'x' });
    await first.workspace.state().loadFromStore();
    await withPin(first);
    await pushWorkspace(first.deps, PIN);
    const blob: SyncBlob = first.api.syncPush.mock.calls[0][1];

    const second = setup({ tabs: [] });
    await second.workspace.state().loadFromStore();
    await second.account.getState().setLogin('sid-2');
    expect((await unlockWithPin(second.deps, 'sid-2', PIN, blob)).kind).toBe('success');
    second.api.syncPull.mockResolvedValue({ ok: true, data: blob });
    expect((await pullWorkspace(second.deps, PIN)).message.kind).toBe('success');
    expect(second.workspace.state().tabs).toEqual([expect.objectContaining({ id: 'x', sshPassword: 'pw' })]);
    expect(second.account.getState().pinSalt).not.toBe(first.account.getState().pinSalt);
  });
});
