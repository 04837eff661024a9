// What the sync panel's buttons do: set or unlock the PIN, push and pull the
// encrypted workspace. Each step ends in one status message.
import type { CorvixApi } from '../../../api';
import type { CloudWorkspace, WorkspaceStore } from '../../workspace';
import type { TabConfig } from '../../../model/types';
import { newSyncSalt, type SyncBlob, type SyncCipher } from '../logic/syncCrypto';
import { syncErrorKey } from '../logic/syncErrors';
import { mergeSyncedWorkspace } from '../logic/syncMerge';
import { syncSnapshotText } from '../logic/syncSnapshot';
import { getSyncDeviceId } from '../logic/syncDeviceId';
import type { AccountStore } from './accountStore';

export const NEW_PIN_MIN = 6;
export const UNLOCK_PIN_MIN = 4;
export const PIN_MAX = 16;
/** The full-width colon between a failure and its reason, in every language. */
const REASON_SEPARATOR = '：';

export type SyncApi = Pick<CorvixApi, 'syncPull' | 'syncPush' | 'getStore'>;

export interface SyncDeps {
  api: SyncApi;
  account: AccountStore;
  workspace: WorkspaceStore;
  cipher: SyncCipher;
  storage: Storage | null;
  /** The current local date and time as the page's locale writes it. */
  now(): string;
  t(key: string, values?: Record<string, string | number>): string;
}

export interface SyncMessage {
  kind: 'error' | 'success';
  text: string;
}

const error = (text: string): SyncMessage => ({ kind: 'error', text });
const success = (text: string): SyncMessage => ({ kind: 'success', text });

const messageOf = (failure: unknown): unknown =>
  typeof failure === 'object' && failure !== null && typeof (failure as { message?: unknown }).message === 'string'
    ? (failure as { message: string }).message
    : failure;

const textOf = (failure: unknown): string => String(messageOf(failure));

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The envelope of a pull answer {ok: true, data}, or null. */
export function pulledEnvelope(answer: unknown): SyncBlob | null {
  if (!isObject(answer) || answer.ok !== true || !isObject(answer.data)) return null;
  const { ciphertext, iv, auth_tag, salt, version } = answer.data;
  if ([ciphertext, iv, auth_tag, salt].some((part) => typeof part !== 'string')) return null;
  return { ciphertext, iv, auth_tag, salt, version } as SyncBlob;
}

const hasData = (answer: unknown) => isObject(answer) && answer.ok === true && 'data' in answer && answer.data != null;

export type ProbeResult = { probe: 'has-data'; envelope: SyncBlob } | { probe: 'no-data' | 'unknown' };

/** What the service holds for this account. */
export async function probeSyncData(deps: SyncDeps, sessionId: string): Promise<ProbeResult> {
  try {
    const envelope = pulledEnvelope(await deps.api.syncPull(sessionId, getSyncDeviceId(deps.storage)));
    return envelope ? { probe: 'has-data', envelope } : { probe: 'no-data' };
  } catch {
    return { probe: 'unknown' };
  }
}

async function storeNewVerifier(deps: SyncDeps, pin: string): Promise<void> {
  const salt = newSyncSalt();
  await deps.account.getState().setPin(await deps.cipher.hashSyncPin(pin, salt), salt);
}

/** Sets a new PIN from the two inputs; the message tells how it went. */
export async function setNewPin(deps: SyncDeps, pinInput: string, confirmInput: string): Promise<SyncMessage> {
  const pin = pinInput.trim();
  if (pin.length < NEW_PIN_MIN) return error(deps.t('sync.pinSetTooShort'));
  if (confirmInput.trim() !== pin) return error(deps.t('sync.pinMismatch'));
  try {
    await storeNewVerifier(deps, pin);
    return success(deps.t('sync.pinSet'));
  } catch (failure) {
    return error(`${deps.t('sync.error')}: ${textOf(failure)}`);
  }
}

/** Takes the PIN this account already uses elsewhere: it must open the stored envelope. */
export async function unlockWithPin(
  deps: SyncDeps,
  sessionId: string,
  pinInput: string,
  cached: SyncBlob | null,
): Promise<SyncMessage> {
  const pin = pinInput.trim();
  if (pin.length < UNLOCK_PIN_MIN) return error(deps.t('sync.pinTooShort'));
  try {
    let envelope = cached;
    if (!envelope) {
      const answer = await deps.api.syncPull(sessionId, getSyncDeviceId(deps.storage));
      if (!hasData(answer)) return error(deps.t('sync.noData'));
      envelope = pulledEnvelope(answer);
    }
    try {
      if (!envelope) throw new Error('malformed envelope');
      await deps.cipher.decryptSyncPayload(envelope.ciphertext, envelope.iv, envelope.auth_tag, envelope.salt, pin);
    } catch {
      return error(deps.t('sync.unlockWrong'));
    }
    await storeNewVerifier(deps, pin);
    return success(deps.t('sync.unlockOk'));
  } catch (failure) {
    return error(`${deps.t('sync.error')}: ${textOf(failure)}`);
  }
}

/** The trimmed PIN when it matches the verifier, else the message that says why not. */
async function checkedPin(deps: SyncDeps, pinInput: string): Promise<{ pin: string } | SyncMessage> {
  const { pinHash, pinSalt } = deps.account.getState();
  const pin = pinInput.trim();
  if (pin === '') return error(deps.t('sync.enterPin'));
  if ((await deps.cipher.hashSyncPin(pin, pinSalt!)) !== pinHash) return error(deps.t('sync.wrongPin'));
  return { pin };
}

/** Whether a push or pull can start: a session and a PIN verifier. */
export function canTransfer(deps: SyncDeps): boolean {
  const { sessionId, pinHash, pinSalt } = deps.account.getState();
  return Boolean(sessionId && pinHash && pinSalt);
}

const failed = (deps: SyncDeps, action: 'sync.pushFail' | 'sync.pullFail', reason: unknown) =>
  error(`${deps.t(action)}${REASON_SEPARATOR}${deps.t(syncErrorKey(reason))}`);

/** Encrypts the workspace and uploads it; `done` is true when the PIN input is to be cleared. */
export async function pushWorkspace(deps: SyncDeps, pinInput: string): Promise<{ message: SyncMessage; done: boolean }> {
  try {
    const checked = await checkedPin(deps, pinInput);
    if (!('pin' in checked)) return { message: checked, done: false };
    const { tabs, closedTabs, groups, activeTabId, language, theme, cmdAliasSettings } = deps.workspace.getState();
    const plaintext = syncSnapshotText({ tabs, closedTabs, groups, activeTabId, language, theme, cmdAliasSettings });
    const blob = await deps.cipher.encryptSyncPayload(plaintext, checked.pin);
    const sessionId = deps.account.getState().sessionId!;
    const answer = await deps.api.syncPush(sessionId, blob, getSyncDeviceId(deps.storage));
    if (!isObject(answer) || answer.ok !== true) return { message: failed(deps, 'sync.pushFail', answer), done: false };
    const time = deps.now();
    await deps.account.getState().setLastSync(time);
    return { message: success(`${deps.t('sync.pushOk')} ${time}`), done: true };
  } catch (failure) {
    return { message: failed(deps, 'sync.pushFail', messageOf(failure)), done: false };
  }
}

/** How many of the merged tabs the workspace file does not hold after the save. */
async function unsavedTabs(deps: SyncDeps, merged: readonly { id: string }[], saved: boolean): Promise<number> {
  if (!saved) return merged.length;
  try {
    const stored = await deps.api.getStore();
    const tabs: unknown[] = isObject(stored) && Array.isArray(stored.tabs) ? stored.tabs : [];
    const ids = new Set(tabs.map((tab) => (isObject(tab) ? tab.id : undefined)));
    return merged.filter((tab) => !ids.has(tab.id)).length;
  } catch {
    return merged.length;
  }
}

/** Downloads, decrypts and merges the stored workspace, then saves it at once. */
export async function pullWorkspace(deps: SyncDeps, pinInput: string): Promise<{ message: SyncMessage; done: boolean }> {
  const notDone = (message: SyncMessage) => ({ message, done: false });
  try {
    const checked = await checkedPin(deps, pinInput);
    if (!('pin' in checked)) return notDone(checked);
    const sessionId = deps.account.getState().sessionId!;
    const answer = await deps.api.syncPull(sessionId, getSyncDeviceId(deps.storage));
    if (!isObject(answer) || answer.ok !== true) return notDone(failed(deps, 'sync.pullFail', answer));
    if (!hasData(answer)) return notDone(error(deps.t('sync.noData')));

    let snapshot: Record<string, unknown>;
    try {
      const envelope = pulledEnvelope(answer);
      if (!envelope) throw new Error('malformed envelope');
      const plaintext = await deps.cipher.decryptSyncPayload(envelope.ciphertext, envelope.iv, envelope.auth_tag, envelope.salt, checked.pin);
      const parsed: unknown = JSON.parse(plaintext);
      if (!isObject(parsed)) throw new Error('the snapshot is not an object');
      snapshot = parsed;
    } catch {
      return notDone(error(deps.t('sync.decryptFail')));
    }

    const workspace = deps.workspace.getState();
    const merged = mergeSyncedWorkspace(
      { tabs: workspace.tabs, closedTabs: workspace.closedTabs, groups: workspace.groups, activeTabId: workspace.activeTabId },
      snapshot as CloudWorkspace,
    );
    const pulledTabs = [snapshot.tabs, snapshot.closedTabs].flatMap((list) => (Array.isArray(list) ? (list as TabConfig[]) : []));
    workspace.adoptSyncedWorkspace(merged, pulledTabs);

    const saved = await deps.workspace.getState().persistNow();
    const lost = await unsavedTabs(deps, merged.tabs, saved);
    if (lost > 0) {
      const reason = deps.workspace.getState().lastPersistError;
      return notDone(error(`${deps.t('sync.pullSaveFail', { count: lost })}${reason ? `（${reason}）` : ''}`));
    }
    const time = deps.now();
    await deps.account.getState().setLastSync(time);
    const done =
      merged.keptLocalOnly > 0 ? deps.t('sync.pullOkKept', { count: merged.keptLocalOnly }) : deps.t('sync.pullOk');
    return { message: success(`${done} ${time}`), done: true };
  } catch (failure) {
    return notDone(failed(deps, 'sync.pullFail', messageOf(failure)));
  }
}
