import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { looseApi } from '../../../testing/looseApi';
import { clickSettled, renderViewSettled, settleUntil, typeInto } from '../../../testing/render';
import { fakeWorkspace, tab } from '../../../testing/fakeWorkspace';
import { SSO_ORIGIN } from '../logic/accountCentre';
import { createSyncCipher } from '../logic/syncCrypto';
import { createAccountStore, type AccountApi } from '../store/accountStore';
import { SyncAccountPanelView, type SyncPanelDeps } from './SyncAccountPanelView';

const cipher = createSyncCipher(1000);
const USER = { user_id: 'u1', email: 'ann@example.com', phone: '', display_name: '', avatar_url: '' };

beforeEach(() => localStorage.clear());

async function openPanel(syncPull: () => Promise<unknown>, pin?: string) {
  const accountApi = looseApi<AccountApi>({
    getToken: async () => null,
    saveToken: async () => null,
    clearToken: vi.fn(async () => null),
    getPinSettings: async () => null,
    savePinSettings: async () => null,
    clearPinSettings: async () => null,
    ssoProfile: async () => ({}),
    ssoLogout: vi.fn(async () => ({ logout: true })),
  });
  const account = createAccountStore(accountApi);
  await account.getState().setLogin('sid-1', USER);
  if (pin) {
    const salt = 'c2FsdHNhbHRzYWx0c2FsdHNhbHRzYWx0c2FsdHNhbHQ=';
    await account.getState().setPin(await cipher.hashSyncPin(pin, salt), salt);
  }
  const workspace = fakeWorkspace({ tabs: [tab('a')] });
  await workspace.state().loadFromStore();
  const api = {
    syncPull: vi.fn(syncPull),
    syncPush: vi.fn(async () => ({ ok: true })),
    getStore: vi.fn(async () => workspace.lastSaved()),
    ssoWebHandoff: vi.fn(async (): Promise<unknown> => ({ handoff_url: `${SSO_ORIGIN}/web/enter?t=1` })),
    authOpenExternal: vi.fn(async () => null),
  };
  const openUrl = vi.fn(async () => undefined);
  const deps: SyncPanelDeps = { api: looseApi<SyncPanelDeps['api'], typeof api>(api), account, workspace: workspace.store, cipher, storage: localStorage, now: () => 'NOW', openUrl };
  const onClose = vi.fn();
  const { container } = await renderViewSettled(<SyncAccountPanelView deps={deps} onClose={onClose} />);
  const view = () => container.querySelector<HTMLElement>('.sync-section')!.dataset.view;
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const input = (name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  const message = () => container.querySelector('.sync-message')?.textContent ?? null;
  const until = settleUntil;
  return { container, api, account, accountApi, openUrl, onClose, view, button, input, until, message };
}

describe('account and sync panel', () => {
  it.each([
    ['stored data asks for the existing PIN', async () => ({ ok: true, data: await cipher.encryptSyncPayload('{}', '1357') }), 'unlock'],
    ['no stored data sets a new PIN', async () => ({ ok: false, error: 'no sync data' }), 'set'],
    ['a failed probe sets a new PIN', async () => Promise.reject('HTTP GET request failed: refused'), 'set'],
  ])('on a new machine: %s', async (_, syncPull, expected) => {
    const panel = await openPanel(syncPull);
    await panel.until(() => panel.view() === expected);
    expect(panel.api.syncPull).toHaveBeenCalledWith('sid-1', expect.stringMatching(/^desktop-/));
    expect(panel.container.textContent).not.toContain('Upload (Push)');
  });

  it('shows the checking view while the probe runs', async () => {
    const panel = await openPanel(() => new Promise(() => undefined));
    expect(panel.view()).toBe('checking');
    expect(panel.container.textContent).toContain('Checking whether this account already has synced data…');
  });

  it('unlocks with the PIN of the stored envelope, then shows the ready view', async () => {
    const envelope = await cipher.encryptSyncPayload('{}', '1357');
    const panel = await openPanel(async () => ({ ok: true, data: envelope }));
    typeInto(panel.input('unlockPin'), '2468');
    await panel.until(() => panel.view() === 'unlock');
    await clickSettled(panel.button('Verify and use on this machine'));
    await panel.until(() => panel.message() !== null);
    expect(panel.message()).toBe('That PIN is not correct. Please try again.');
    typeInto(panel.input('unlockPin'), '1357');
    act(() => panel.input('unlockPin').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await panel.until(() => panel.view() === 'ready');
    expect(panel.account.getState().syncEnabled).toBe(true);
    expect(panel.api.syncPull).toHaveBeenCalledTimes(1);
  });

  it('starts over from the unlock view and comes back', async () => {
    const panel = await openPanel(async () => ({ ok: true, data: await cipher.encryptSyncPayload('{}', '1357') }));
    await panel.until(() => panel.view() === 'unlock');
    await clickSettled(panel.button('Forgot your PIN? Start over'));
    expect(panel.view()).toBe('set');
    expect(panel.container.textContent).toContain('Set a new PIN');
    expect(panel.container.textContent).toContain('Starting over sets a new PIN.');
    expect(panel.container.textContent).toContain('A longer PIN is a stronger one');
    await clickSettled(panel.button('Back — enter the original PIN'));
    expect(panel.view()).toBe('unlock');
  });

  it('sets a PIN, refusing a short one, and uploads with Enter in the ready view', async () => {
    const panel = await openPanel(async () => ({ ok: false, error: 'no sync data' }));
    await panel.until(() => panel.view() === 'set');
    typeInto(panel.input('newPin'), '12345');
    typeInto(panel.input('confirmPin'), '12345');
    await clickSettled(panel.button('Set PIN'));
    await panel.until(() => panel.message() === 'PIN must be at least 6 characters');
    expect(panel.input('newPin').maxLength).toBe(16);
    typeInto(panel.input('newPin'), '123456');
    typeInto(panel.input('confirmPin'), '123456');
    await clickSettled(panel.button('Set PIN'));
    await panel.until(() => panel.view() === 'ready');
    expect(panel.message()).toBe('PIN set successfully');

    typeInto(panel.input('pin'), '123456');
    const enter = () => panel.input('pin').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    act(() => {
      enter();
      enter();
    });
    await panel.until(() => panel.message() === 'Uploaded successfully NOW');
    expect(panel.api.syncPush).toHaveBeenCalledTimes(1);
    expect(panel.container.querySelector('.sync-last')?.textContent).toBe('Last sync: NOW');
    expect(panel.input('pin').value).toBe('');
  });

  it('resets the PIN from the ready view and can cancel', async () => {
    const panel = await openPanel(async () => ({ ok: true }), '123456');
    expect(panel.api.syncPull).not.toHaveBeenCalled();
    await clickSettled(panel.button('Reset PIN'));
    expect(panel.container.textContent).toContain('Reset PIN — Enter a new PIN');
    await clickSettled(panel.button('Cancel Reset'));
    expect(panel.view()).toBe('ready');
  });

  it.each([
    ['a hand-off to the sign-on service opens it', { handoff_url: `${SSO_ORIGIN}/web/enter?t=1` }, 'external'],
    ['a hand-off elsewhere opens the account page', { handoff_url: 'https://elsewhere.example/x' }, 'page'],
    ['a look-alike host opens the account page', { handoff_url: `${SSO_ORIGIN}.evil.example/x` }, 'page'],
    ['a failed hand-off opens the account page', null, 'page'],
  ])('manages the account: %s', async (_, answer, opened) => {
    const panel = await openPanel(async () => ({ ok: true }), '123456');
    if (answer) panel.api.ssoWebHandoff.mockResolvedValue(answer);
    else panel.api.ssoWebHandoff.mockRejectedValue('offline');
    await clickSettled(panel.button('Manage at Account Center'));
    expect(panel.api.ssoWebHandoff).toHaveBeenCalledWith('sid-1');
    if (opened === 'external') expect(panel.api.authOpenExternal).toHaveBeenCalledWith(answer!.handoff_url);
    else expect(panel.openUrl).toHaveBeenCalledWith(`${SSO_ORIGIN}/account/security`);
    expect(panel.container.querySelector('.sync-account-label')?.textContent).toBe('ann@example.com');
  });

  it('signs out and closes', async () => {
    const panel = await openPanel(async () => ({ ok: true }), '123456');
    await clickSettled(panel.button('Logout'));
    expect(panel.accountApi.ssoLogout).toHaveBeenCalledWith('sid-1');
    expect(panel.account.getState().isLoggedIn).toBe(false);
    expect(panel.onClose).toHaveBeenCalled();
  });
});
