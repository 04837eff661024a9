// The RDP connection memories of the device panel, each a JSON object in local
// storage keyed by device id: the typed direct address and the Windows user a
// stored credential signed in with last time. A write moves its entry to the
// end; beyond 50 entries the oldest go.

export const DIRECT_KEY = 'zembrik.desk.rdpDirect';
export const MANAGED_USER_KEY = 'zembrik.desk.rdpManagedUser';
export const MEMORY_LIMIT = 50;
export const DEFAULT_RDP_PORT = 3389;

export interface DirectAddress { host: string; port: string }

type Memory = Record<string, unknown>;

function read(key: string): Memory {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? '{}');
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Memory) : {};
  } catch {
    return {};
  }
}

function write(key: string, deviceId: string, value: unknown | undefined): void {
  const memory = read(key);
  delete memory[deviceId];
  if (value !== undefined) memory[deviceId] = value;
  const ids = Object.keys(memory);
  for (const id of ids.slice(0, Math.max(0, ids.length - MEMORY_LIMIT))) delete memory[id];
  try {
    localStorage.setItem(key, JSON.stringify(memory));
  } catch {
    // a full or refused storage only loses the memory
  }
}

/** Keeps the digits of a typed port. */
export const digitsOnly = (text: string): string => text.replace(/[^0-9]/g, '');

export function directAddressFor(deviceId: string): DirectAddress {
  const entry = read(DIRECT_KEY)[deviceId] as Partial<DirectAddress> | undefined;
  const host = typeof entry?.host === 'string' ? entry.host : '';
  const port = typeof entry?.port === 'string' && entry.port !== '' ? entry.port : String(DEFAULT_RDP_PORT);
  return { host, port };
}

export function rememberDirectAddress(deviceId: string, host: string, port: string): void {
  const trimmedHost = host.trim();
  const trimmedPort = port.trim();
  write(DIRECT_KEY, deviceId, trimmedHost === '' ? undefined : { host: trimmedHost, port: /^[0-9]+$/.test(trimmedPort) ? trimmedPort : '' });
}

export function managedUserFor(deviceId: string): string {
  const user = read(MANAGED_USER_KEY)[deviceId];
  return typeof user === 'string' ? user : '';
}

export function rememberManagedUser(deviceId: string, user: string): void {
  write(MANAGED_USER_KEY, deviceId, user);
}

/** The port field as a port: 3389 when empty, not a number or zero. */
export function rdpTargetPort(field: string): number {
  const port = Number.parseInt(field.trim(), 10);
  return Number.isInteger(port) && port > 0 && port <= 65535 ? port : DEFAULT_RDP_PORT;
}
