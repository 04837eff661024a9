// The device panel's rules: which sections a device gets and which of them
// ask for attention, the checks of the password and credential forms, and the
// remote Remote Desktop switch that waits for the device's outcome.
import type { CorvixApi } from '../../../api';
import type { DeviceRecord } from './deviceDisplay';

export type PanelSection = 'local' | 'connect' | 'device' | 'security' | 'logs';

export const REQUIRE_PASSWORD_FOR_SELF_KEY = 'zembrik.devices.requirePasswordForSelf';
export const MIN_PASSWORD_LENGTH = 6;
export const REMOTE_BOOTSTRAP_PAUSE_MS = 1500;
export const REMOTE_BOOTSTRAP_TRIES = 50;

export interface SectionEntry { id: PanelSection; attention: string | null }

/** Password mode: the owner acts on their own devices with the security password too. */
export function requirePasswordForSelf(): boolean {
  try {
    return localStorage.getItem(REQUIRE_PASSWORD_FOR_SELF_KEY) === '1';
  } catch {
    return false;
  }
}

export function panelSections(args: { isSelf: boolean; isPhone: boolean; device: DeviceRecord; relayUp: boolean; unattendedDone: boolean | null }): SectionEntry[] {
  const { device } = args;
  if (args.isPhone) return args.isSelf ? [{ id: 'device', attention: null }] : [{ id: 'connect', attention: null }, { id: 'device', attention: null }];
  const security = !device.control_password_set || !device.control_enabled || device.auth_locked ? 'devices.tabs.attention' : null;
  const first: SectionEntry = args.isSelf
    ? { id: 'local', attention: args.unattendedDone === false ? 'devices.unattended.notReady' : null }
    : { id: 'connect', attention: args.relayUp ? null : 'devices.rdp.relayOfflineHint' };
  return [first, { id: 'device', attention: null }, { id: 'security', attention: security }, { id: 'logs', attention: null }];
}

export function initialSection(isSelf: boolean, isPhone: boolean): PanelSection {
  if (isSelf) return isPhone ? 'device' : 'local';
  return 'connect';
}

/** The key of what is wrong with a new security password, or null. */
export function passwordError(password: string, repeated: string): string | null {
  if ([...password].length < MIN_PASSWORD_LENGTH) return 'devices.err.weakPassword';
  if (password !== repeated) return 'devices.err.passwordMismatch';
  return null;
}

/** The text shown after binding an authenticator: the secret, else the key address. */
export function totpShownSecret(answer: unknown): string {
  const object = answer !== null && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  if (typeof object.secret === 'string' && object.secret !== '') return object.secret;
  return typeof object.otpauth_uri === 'string' ? object.otpauth_uri : '';
}

export type RemoteBootstrapApi = Pick<CorvixApi, 'devicesUnattendedBootstrap' | 'devicesUnattendedStatus'>;

export type RemoteBootstrapOutcome = { kind: 'done' } | { kind: 'failed'; log: string } | { kind: 'timeout' };

/** Asks the device to switch Remote Desktop on, then reads its outcome until one is known. */
export async function remoteBootstrap(
  api: RemoteBootstrapApi,
  sid: string,
  deviceId: string,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
): Promise<RemoteBootstrapOutcome> {
  await api.devicesUnattendedBootstrap(sid, deviceId);
  for (let i = 0; i < REMOTE_BOOTSTRAP_TRIES; i++) {
    await sleep(REMOTE_BOOTSTRAP_PAUSE_MS);
    const answer = await api.devicesUnattendedStatus(sid, deviceId);
    if (answer?.known === true) return answer.ok === true ? { kind: 'done' } : { kind: 'failed', log: typeof answer.log === 'string' ? answer.log : '' };
  }
  return { kind: 'timeout' };
}

const PLATFORM_REFUSAL = 'not supported on this platform';

/** A Windows-only step refused on this platform keeps its own text beside the action's key. */
export function platformRefusal(error: unknown): string | null {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : error !== null && typeof error === 'object' ? JSON.stringify(error) : '';
  if (!text.includes(PLATFORM_REFUSAL)) return null;
  const object = (() => {
    try {
      return JSON.parse(text) as unknown;
    } catch {
      return null;
    }
  })();
  if (object !== null && typeof object === 'object') {
    const fields = object as Record<string, unknown>;
    for (const name of ['message', 'error_description', 'error'])
      if (typeof fields[name] === 'string' && (fields[name] as string).includes(PLATFORM_REFUSAL)) return fields[name] as string;
  }
  return text;
}
