// The mapping of a failed devices command to a message: the service's error
// codes and their catalogue keys, kept as data.

export interface DeviceNotice {
  kind: 'error' | 'success';
  key?: string;
  text?: string;
}

export class DeviceJobError extends Error {
  constructor(
    readonly code: string,
    readonly key: string,
    message: string,
  ) {
    super(message);
    this.name = 'DeviceJobError';
  }
}

export const UNKNOWN_ERROR_KEY = 'devices.err.unknown';

/** Service or command error code → catalogue key. */
export const deviceErrorKeyTable: Readonly<Record<string, string>> = {
  device_not_found: 'devices.err.deviceNotFound',
  device_limit: 'devices.err.deviceLimit',
  device_credential_invalid: 'devices.err.credentialInvalid',
  invalid_fingerprint: 'devices.err.invalidFingerprint',
  invalid_platform: 'devices.err.invalidPlatform',
  invalid_request: 'devices.err.invalidRequest',
  bad_request: 'devices.err.invalidRequest',
  invalid_payload: 'devices.err.invalidPayload',
  invalid_result: 'devices.err.invalidResult',
  password_not_set: 'devices.err.passwordNotSet',
  weak_password: 'devices.err.weakPassword',
  auth_locked: 'devices.err.authLocked',
  rate_limited: 'devices.err.rateLimited',
  control_disabled: 'devices.err.controlDisabled',
  ticket_invalid: 'devices.err.ticketInvalid',
  ticket_not_found: 'devices.err.ticketNotFound',
  ticket_scope: 'devices.err.ticketScope',
  ticket_device_mismatch: 'devices.err.ticketScope',
  totp_required: 'devices.err.totpRequired',
  totp_not_bound: 'devices.err.totpNotBound',
  invalid_totp: 'devices.err.invalidTotp',
  job_not_found: 'devices.err.jobNotFound',
  job_not_claimable: 'devices.err.jobNotClaimable',
  unsupported_op: 'devices.err.unsupportedOp',
  server_error: 'devices.err.serverError',
  unauthorized: 'devices.err.unauthorized',
  agent_offline: 'devices.err.agentOffline',
  dial_failed: 'devices.err.dialFailed',
  dial_timeout: 'devices.err.dialTimeout',
  session_closed: 'devices.err.sessionClosed',
  no_such_session: 'devices.err.noSuchSession',
  too_many_sessions: 'devices.err.tooManySessions',
  relay_disabled: 'devices.err.relayDisabled',
  transport_error: 'devices.err.offline',
  credential_store_failed: 'devices.err.credentialStoreFailed',
  invalid_password: 'devices.err.invalidPassword',
  account_disabled: 'devices.err.accountDisabled',
  center_unreachable: 'devices.err.centerUnreachable',
  invalid_session: 'devices.err.invalidSession',
  cred_vault_disabled: 'devices.err.credVaultDisabled',
  password_required: 'devices.err.passwordRequired',
  credential_required: 'devices.err.credentialRequired',
  mode_mismatch: 'devices.err.modeMismatch',
  elevation_cancelled: 'devices.err.elevationCancelled',
  elevated_no_result: 'devices.err.bootstrapFailed',
  bootstrap_failed: 'devices.err.bootstrapFailed',
  teardown_failed: 'devices.err.teardownFailed',
};

type ErrorObject = Record<string, unknown>;

/** A text that begins with "{" and parses as a JSON object. */
function parsedObject(text: string): ErrorObject | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{')) return null;
  try {
    const value: unknown = JSON.parse(trimmed);
    return value !== null && typeof value === 'object' ? (value as ErrorObject) : null;
  } catch {
    return null;
  }
}

function objectOf(error: unknown): ErrorObject | null {
  if (typeof error === 'string') return parsedObject(error);
  if (error !== null && typeof error === 'object') return error as ErrorObject;
  return null;
}

export function deviceErrorCode(error: unknown): string {
  if (error instanceof DeviceJobError) return error.code;
  if (typeof error === 'string') {
    const object = parsedObject(error);
    if (!object) return error.trim();
    return typeof object.error === 'string' ? object.error : typeof object.code === 'string' ? object.code : '';
  }
  if (error !== null && typeof error === 'object') {
    const object = error as ErrorObject;
    if (typeof object.error === 'string') return object.error;
    if (typeof object.code === 'string') return object.code;
  }
  return '';
}

export function deviceErrorDescription(error: unknown): string {
  const object = typeof error === 'string' ? parsedObject(error) : objectOf(error);
  if (!object) return '';
  if (typeof object.error_description === 'string') return object.error_description;
  if (typeof object.message === 'string') return object.message;
  return '';
}

export function isAuthLockedError(error: unknown): boolean {
  const object = typeof error === 'string' ? parsedObject(error) : objectOf(error);
  return Boolean(object?.locked);
}

export function toDeviceJobError(error: unknown): DeviceJobError {
  if (error instanceof DeviceJobError) return error;
  const code = deviceErrorCode(error);
  const key = deviceErrorKeyTable[code] ?? UNKNOWN_ERROR_KEY;
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  return new DeviceJobError(code === '' ? 'unknown' : code, key, message);
}

export function deviceNotice(error: unknown, fallbackKey: string): DeviceNotice {
  if (isAuthLockedError(error)) return { kind: 'error', key: 'devices.err.authLocked' };
  const { key } = toDeviceJobError(error);
  if (key !== UNKNOWN_ERROR_KEY) return { kind: 'error', key };
  const text = deviceErrorDescription(error);
  if (text !== '') return { kind: 'error', text };
  return { kind: 'error', key: fallbackKey };
}

/** A list load that failed: an unreachable service says so instead of calling a device offline. */
export function listLoadNotice(error: unknown): DeviceNotice {
  if (deviceErrorCode(error) === 'transport_error') return { kind: 'error', key: 'devices.err.serviceUnreachable' };
  return deviceNotice(error, 'devices.err.loadFailed');
}

/** This machine's last heartbeat error (a command error text) as a sentence. */
/** This machine's last heartbeat was refused as an unknown credential: the devices service no longer knows it. */
export function forgottenByService(status: { last_error?: string } | null | undefined): boolean {
  return Boolean(status?.last_error) && deviceErrorCode(status?.last_error) === 'device_credential_invalid';
}

export function agentErrorNotice(lastError: string): DeviceNotice {
  switch (deviceErrorCode(lastError)) {
    case 'device_credential_invalid':
      return { kind: 'error', key: 'devices.self.credentialRevoked' };
    case 'transport_error':
      return { kind: 'error', key: 'devices.self.serviceUnreachable' };
    default:
      return deviceNotice(lastError, 'devices.err.unknown');
  }
}

/** The notice as shown: the key's text and the literal text joined by "：". */
export function noticeText(notice: DeviceNotice, t: (key: string) => string): string {
  return [notice.key ? t(notice.key) : '', notice.text ?? ''].filter((part) => part !== '').join('：');
}
