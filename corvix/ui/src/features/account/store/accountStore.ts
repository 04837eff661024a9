import type { CorvixApi } from '../../../api';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { PinSettings, SsoUser } from '../../../api/commandContract';
import { profileOf, type SsoProfile } from '../logic/signIn';

/** The commands the account store sends; the API object provides them. */
export type AccountApi = Pick<
  CorvixApi,
  | 'getToken'
  | 'saveToken'
  | 'clearToken'
  | 'getPinSettings'
  | 'savePinSettings'
  | 'clearPinSettings'
  | 'ssoProfile'
  | 'ssoLogout'
>;

export interface AccountState {
  sessionId: string | null;
  user: SsoProfile | null;
  isLoggedIn: boolean;
  pinHash: string | null;
  pinSalt: string | null;
  pinUserId: string | null;
  syncEnabled: boolean;
  lastSyncAt: string | null;

  init(): Promise<void>;
  setLogin(sessionId: string, user?: SsoProfile | null): Promise<void>;
  logout(): Promise<void>;
  setPin(pinHash: string, pinSalt: string): Promise<void>;
  clearPin(): Promise<void>;
  setLastSync(text: string): Promise<void>;
}

export type AccountStore = StoreApi<AccountState>;

type PinFields = Pick<AccountState, 'pinHash' | 'pinSalt' | 'pinUserId' | 'lastSyncAt' | 'syncEnabled'>;

const NO_PIN: PinFields = { pinHash: null, pinSalt: null, pinUserId: null, lastSyncAt: null, syncEnabled: false };

async function readPinSettings(api: AccountApi): Promise<PinFields> {
  try {
    const settings = await api.getPinSettings();
    if (!settings?.pinHash || !settings.pinSalt) return NO_PIN;
    return {
      pinHash: settings.pinHash,
      pinSalt: settings.pinSalt,
      pinUserId: settings.userId ?? null,
      lastSyncAt: settings.lastSyncAt ?? null,
      syncEnabled: true,
    };
  } catch {
    return NO_PIN;
  }
}

/** A profile answer that says, in JSON, that the session has no account: {user: {user_id: ""}}. */
function saysNoAccount(answer: SsoUser | null): boolean {
  return answer?.user?.user_id === '';
}

const pinRecord = (pinHash: string, pinSalt: string, userId: string | null, lastSyncAt?: string): PinSettings => ({
  pinHash,
  pinSalt,
  ...(userId !== null ? { userId } : {}),
  ...(lastSyncAt !== undefined ? { lastSyncAt } : {}),
});

export function createAccountStore(api: AccountApi): AccountStore {
  return createStore<AccountState>()((set, get) => {
    const loadPin = async () => set(await readPinSettings(api));

    return {
      sessionId: null,
      user: null,
      isLoggedIn: false,
      ...NO_PIN,

      async init() {
        await loadPin();
        try {
          const saved = await api.getToken();
          if (!saved) return;
          const answer = await api.ssoProfile(saved);
          const user = profileOf(answer?.user);
          if (user && user.user_id !== '') set({ sessionId: saved, user, isLoggedIn: true });
          else if (saysNoAccount(answer)) await api.clearToken();
        } catch {
          // Offline or refused: signed out for now, the saved session is tried again next start.
        }
      },

      async setLogin(sessionId, user = null) {
        await api.saveToken(sessionId);
        set({ sessionId, user, isLoggedIn: true });
        if (!get().syncEnabled) await loadPin();
      },

      async logout() {
        const { sessionId } = get();
        if (sessionId) await api.ssoLogout(sessionId).catch(() => undefined);
        await api.clearToken().catch(() => undefined);
        set({ sessionId: null, user: null, isLoggedIn: false });
      },

      async setPin(pinHash, pinSalt) {
        const userId = get().user?.user_id ?? null;
        await api.savePinSettings(pinRecord(pinHash, pinSalt, userId));
        set({ pinHash, pinSalt, pinUserId: userId, syncEnabled: true });
      },

      async clearPin() {
        await api.clearPinSettings();
        set({ pinHash: null, pinSalt: null, pinUserId: null, syncEnabled: false });
      },

      async setLastSync(text) {
        set({ lastSyncAt: text });
        const { pinHash, pinSalt, pinUserId } = get();
        if (!pinHash || !pinSalt) return;
        await api.savePinSettings(pinRecord(pinHash, pinSalt, pinUserId, text)).catch(() => undefined);
      },
    };
  });
}
