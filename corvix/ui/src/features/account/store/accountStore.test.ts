import { describe, expect, it, vi } from 'vitest';
import { createAccountStore, type AccountApi } from './accountStore';
import { looseApi } from '../../../testing/looseApi';

const USER = { user_id: 'u1', email: 'a@b.c', phone: '', display_name: 'Ann', avatar_url: '' };
const OFFLINE = '{"error":"unknown","message":"HTTP GET request failed: Could not connect"}';

function fakeAccount(overrides: Partial<Record<keyof AccountApi, ReturnType<typeof vi.fn>>> = {}) {
  const api = {
    getToken: vi.fn<AccountApi['getToken']>(async () => 'saved-sid'),
    saveToken: vi.fn<AccountApi['saveToken']>(async () => null),
    clearToken: vi.fn<AccountApi['clearToken']>(async () => null),
    getPinSettings: vi.fn<AccountApi['getPinSettings']>(async () => null),
    savePinSettings: vi.fn<AccountApi['savePinSettings']>(async () => null),
    clearPinSettings: vi.fn<AccountApi['clearPinSettings']>(async () => null),
    ssoProfile: vi.fn<AccountApi['ssoProfile']>(async () => ({ user: USER })),
    ssoLogout: vi.fn<AccountApi['ssoLogout']>(async () => ({ logout: true })),
    ...overrides,
  };
  const store = createAccountStore(looseApi<AccountApi, typeof api>(api));
  return { api, store, state: store.getState };
}

describe('account store at start', () => {
  it.each([
    ['a profile with a user id signs in', async () => ({ user: USER }), true, false],
    ['a JSON profile with an empty user id deletes the saved session', async () => ({ user: { ...USER, user_id: '' } }), false, true],
    ['an unreachable service keeps the saved session for the next start', async () => Promise.reject(OFFLINE), false, false],
    ['an answer without a profile object keeps the saved session', async () => 'signed out', false, false],
    ['a profile whose user id is no text keeps the saved session', async () => ({ user: { user_id: null } }), false, false],
  ])('%s', async (_, ssoProfile, signedIn, cleared) => {
    const { api, state } = fakeAccount({ ssoProfile: vi.fn(ssoProfile) });
    await state().init();
    expect(api.ssoProfile).toHaveBeenCalledWith('saved-sid');
    expect(state()).toMatchObject({ isLoggedIn: signedIn, sessionId: signedIn ? 'saved-sid' : null });
    expect(api.clearToken).toHaveBeenCalledTimes(cleared ? 1 : 0);
  });

  it('asks for no profile without a saved session, and loads the PIN record', async () => {
    const { api, state } = fakeAccount({
      getToken: vi.fn(async () => null),
      getPinSettings: vi.fn(async () => ({ pinHash: 'h', pinSalt: 's', userId: 'u1', lastSyncAt: 'yesterday' })),
    });
    await state().init();
    expect(api.ssoProfile).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ pinHash: 'h', pinSalt: 's', pinUserId: 'u1', lastSyncAt: 'yesterday', syncEnabled: true });
  });

  it.each([
    ['no record', async () => null],
    ['an empty hash', async () => ({ pinHash: '', pinSalt: 's' })],
    ['an empty salt', async () => ({ pinHash: 'h', pinSalt: '' })],
    ['a failed read', async () => Promise.reject('unreadable')],
  ])('has no PIN with %s', async (_, getPinSettings) => {
    const { state } = fakeAccount({ getPinSettings: vi.fn(getPinSettings) });
    await state().init();
    expect(state()).toMatchObject({ pinHash: null, pinSalt: null, pinUserId: null, lastSyncAt: null, syncEnabled: false });
  });
});

describe('account store sign-in and sign-out', () => {
  it('saves and adopts a new session, and loads the PIN only while sync is off', async () => {
    const { api, state } = fakeAccount({ getPinSettings: vi.fn(async () => ({ pinHash: 'h', pinSalt: 's' })) });
    await state().setLogin('new-sid', USER);
    expect(api.saveToken).toHaveBeenCalledWith('new-sid');
    expect(state()).toMatchObject({ sessionId: 'new-sid', user: USER, isLoggedIn: true, syncEnabled: true, pinUserId: null });
    await state().setLogin('other-sid');
    expect(state().user).toBeNull();
    expect(api.getPinSettings).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['answers', async () => ({ logout: true })],
    ['cannot be reached', async () => Promise.reject(OFFLINE)],
  ])('signs out locally whether the service %s, keeping the PIN', async (_, ssoLogout) => {
    const { api, state } = fakeAccount({ ssoLogout: vi.fn(ssoLogout) });
    await state().setLogin('sid', USER);
    await state().setPin('h', 's');
    await state().logout();
    expect(api.ssoLogout).toHaveBeenCalledWith('sid');
    expect(api.clearToken).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ sessionId: null, user: null, isLoggedIn: false, pinHash: 'h', syncEnabled: true });
  });

  it('signs out without a service call when no session is held', async () => {
    const { api, state } = fakeAccount();
    await state().logout();
    expect(api.ssoLogout).not.toHaveBeenCalled();
    expect(api.clearToken).toHaveBeenCalledTimes(1);
  });
});

describe('account store PIN record', () => {
  it.each([
    ['signed in: with the user id', USER, { pinHash: 'h', pinSalt: 's', userId: 'u1' }],
    ['signed out: without a user id', null, { pinHash: 'h', pinSalt: 's' }],
  ])('sets a PIN %s, and keeps the last sync time', async (_, user, saved) => {
    const { api, state, store } = fakeAccount();
    if (user) await state().setLogin('sid', user);
    store.setState({ lastSyncAt: 'earlier' });
    await state().setPin('h', 's');
    expect(api.savePinSettings).toHaveBeenLastCalledWith(saved);
    expect(state()).toMatchObject({ pinHash: 'h', pinSalt: 's', pinUserId: user?.user_id ?? null, syncEnabled: true, lastSyncAt: 'earlier' });
  });

  it('leaves the state as it was when the PIN record cannot be written or deleted', async () => {
    const { state, store } = fakeAccount({
      savePinSettings: vi.fn(async () => Promise.reject('写入 PIN 设置失败 /x: denied')),
      clearPinSettings: vi.fn(async () => Promise.reject('denied')),
    });
    await expect(state().setPin('h', 's')).rejects.toBe('写入 PIN 设置失败 /x: denied');
    expect(state().syncEnabled).toBe(false);
    store.setState({ pinHash: 'old', pinSalt: 'salt', syncEnabled: true });
    await expect(state().clearPin()).rejects.toBe('denied');
    expect(state()).toMatchObject({ pinHash: 'old', pinSalt: 'salt', syncEnabled: true });
  });

  it('records the last sync with the PIN record, and clears the PIN', async () => {
    const { api, state } = fakeAccount();
    await state().setLastSync('before any PIN');
    expect(api.savePinSettings).not.toHaveBeenCalled();
    await state().setPin('h', 's');
    await state().setLastSync('12/17/2026, 1:00:00 PM');
    expect(api.savePinSettings).toHaveBeenLastCalledWith({ pinHash: 'h', pinSalt: 's', lastSyncAt: '12/17/2026, 1:00:00 PM' });
    await state().clearPin();
    expect(api.clearPinSettings).toHaveBeenCalled();
    expect(state()).toMatchObject({ pinHash: null, pinSalt: null, pinUserId: null, syncEnabled: false });
  });
});
