// Small display helpers shared by the devices views.

export interface DeviceRecord {
  id: string;
  name?: string;
  online?: boolean;
  platform?: string;
  hostname?: string;
  lan_ip?: string;
  last_ip?: string;
  last_seen_at?: string;
  control_enabled?: boolean;
  control_password_set?: boolean;
  auth_locked?: boolean;
  win_cred_set?: boolean;
  totp_set?: boolean;
  agent_version?: string;
}

export function deviceDisplayName(name: string | undefined, remark: string | undefined): string {
  const r = (remark ?? '').trim();
  return r !== '' ? r : name ?? '';
}

export function platformLabel(platform: string | undefined): string {
  switch (platform) {
    case 'windows': return 'Windows';
    case 'darwin':
    case 'macos': return 'macOS';
    case 'linux': return 'Linux';
    case 'android': return 'Android';
    default: return platform ? platform : '-';
  }
}

export const isAndroidDevice = (platform: string | undefined): boolean => (platform ?? '').toLowerCase() === 'android';

function parseServiceTime(ts: string): number {
  const normalized = ts.replace(/([+-]\d{2})$/, '$1:00').replace(' ', 'T');
  return Date.parse(normalized);
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatDeviceTime(ts: string | undefined, fallback: string): string {
  if (!ts) return fallback;
  const at = parseServiceTime(ts);
  if (Number.isNaN(at)) return ts;
  const d = new Date(at);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function formatAge(ts: string | undefined, fallback: string, now = Date.now()): string {
  if (!ts) return fallback;
  const at = parseServiceTime(ts);
  if (Number.isNaN(at)) return fallback;
  const seconds = Math.max(0, Math.floor((now - at) / 1000));
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h`;
  return `${Math.floor(seconds / 86400)}d`;
}

const collator = new Intl.Collator('zh-Hans-CN', { sensitivity: 'base', numeric: true });

export function sortDevices(devices: readonly DeviceRecord[], remarks: Record<string, string>): DeviceRecord[] {
  return [...devices].sort((a, b) => {
    if (Boolean(a.online) !== Boolean(b.online)) return a.online ? -1 : 1;
    const byName = collator.compare(deviceDisplayName(a.name, remarks[a.id]), deviceDisplayName(b.name, remarks[b.id]));
    if (byName !== 0) return byName;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

export type RdpCredential =
  | { source: 'typed'; user: string; pass: string }
  | { source: 'partial' }
  | { source: 'managed' }
  | { source: 'missing'; user: ''; pass: '' };

export function resolveRdpCredential(typedUser: string, typedPassword: string, managedUser: string, managedPassword: string): RdpCredential {
  const user = typedUser.trim();
  if (user !== '' || typedPassword !== '') return user !== '' && typedPassword !== '' ? { source: 'typed', user, pass: typedPassword } : { source: 'partial' };
  if (managedUser.trim() !== '' && managedPassword !== '') return { source: 'managed' };
  return { source: 'missing', user: '', pass: '' };
}
