// RDP to another device of the account, through a relay tunnel or at a typed
// address: the credential checks, the control ticket (which may carry the
// device's stored Windows credential), the tunnel, and the device's RDP tab.
import type { CorvixApi } from '../../../api';
import type { TabConfig } from '../../../model/types';
import { rdpTabsForDevice } from '../../workspace';
import type { DeskTabStore } from './deskTabs';
import { resolveRdpCredential, type DeviceRecord } from './deviceDisplay';
import { rdpTargetPort, rememberManagedUser } from './rdpMemories';

export type RdpMode = 'relay' | 'direct';

export type RdpConnectApi = Pick<CorvixApi, 'devicesAuthorize' | 'devicesOpenTunnel' | 'appLog'>;

export interface RdpConnectArgs {
  sid: string;
  device: DeviceRecord;
  displayName: string;
  mode: RdpMode;
  /** The account owner acts without the device's security password. */
  ownerMode: boolean;
  relayUp: boolean;
  host: string;
  port: string;
  user: string;
  password: string;
  gatePassword: string;
  totp: string;
  recentGroupName: string;
}

/** The tunnel bookkeeping per tab: a tab's earlier tunnel is closed, a new one bound. */
export interface TabTunnels {
  close(tabId: string): void;
  bind(tabId: string, port: number): void;
}

export type RdpConnectOutcome =
  | { kind: 'error'; key: string }
  | { kind: 'opened'; tabId: string; managedUser: string | null };

const obj = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const fail = (key: string): RdpConnectOutcome => ({ kind: 'error', key });

/** The checks made before anything is sent; null when the connection may start. */
export function rdpPrecheck(args: Pick<RdpConnectArgs, 'device' | 'mode' | 'ownerMode' | 'relayUp' | 'host' | 'user' | 'password' | 'gatePassword'>): string | null {
  if (args.mode === 'direct' && args.host.trim() === '') return 'devices.rdp.hostRequired';
  if (args.mode === 'relay' && !args.relayUp) return 'devices.rdp.relayOffline';
  const typed = resolveRdpCredential(args.user, args.password, '', '');
  if (typed.source === 'partial') return 'devices.rdp.credentialRequired';
  const stored = typed.source !== 'typed';
  const gated = Boolean(args.device.control_password_set);
  if (!args.ownerMode && gated && args.gatePassword === '') return 'devices.rdp.gateRequired';
  if (stored && (!args.device.win_cred_set || (!args.ownerMode && !gated))) return 'devices.rdp.credentialRequired';
  return null;
}

export async function connectRdp(api: RdpConnectApi, tabs: DeskTabStore, tunnels: TabTunnels, args: RdpConnectArgs): Promise<RdpConnectOutcome> {
  const refused = rdpPrecheck(args);
  if (refused) return fail(refused);
  const { sid, device, mode } = args;
  const gated = Boolean(device.control_password_set);
  const typed = resolveRdpCredential(args.user, args.password, '', '');
  let user = typed.source === 'typed' ? typed.user : '';
  let pass = typed.source === 'typed' ? typed.pass : '';
  const stored = typed.source !== 'typed';

  let ticket = '';
  if (args.ownerMode || mode === 'relay' || gated) {
    const authMode = args.ownerMode ? 'owner' : gated ? 'password' : 'system';
    const answer = obj(await api.devicesAuthorize(sid, device.id, args.ownerMode ? '' : args.gatePassword, args.totp.trim() || null, {
      authMode,
      winUser: authMode === 'system' ? user : null,
    }));
    ticket = str(answer.ticket);
    if (mode === 'relay' && ticket === '') return fail('devices.err.noTicket');
    if (stored && resolveRdpCredential('', '', str(answer.win_user), str(answer.win_password)).source === 'managed') {
      user = str(answer.win_user).trim();
      pass = str(answer.win_password);
    }
  }
  if (user === '' || pass === '') return fail('devices.rdp.credentialRequired');
  if (stored) rememberManagedUser(device.id, user);
  void Promise.resolve(api.appLog('info', `[rdp] 连接 device=${device.id} cred=${stored ? 'managed' : 'typed'}`)).catch(() => {});

  let host = args.host.trim();
  let port = rdpTargetPort(args.port);
  let tunnelPort: number | null = null;
  if (mode === 'relay') {
    tunnelPort = Number(await api.devicesOpenTunnel(sid, ticket, device.id, port));
    host = '127.0.0.1';
    port = tunnelPort;
  }

  const name = args.displayName || args.host.trim() || (device.hostname ?? '');
  const group = tabs.ensureDeviceGroup(args.recentGroupName);
  const [first, ...rest] = rdpTabsForDevice(tabs.tabs, { deviceId: device.id, name, user });
  const tab = first ?? tabs.addTab('rdp' as TabConfig['shellType'], group);
  for (const extra of rest) {
    tunnels.close(extra.id);
    void tabs.removeTab(extra.id);
  }
  tunnels.close(tab.id);
  tabs.updateTab(tab.id, { name, rdpHost: host, rdpPort: port, rdpUser: user, rdpPassword: pass, rdpDeviceId: device.id, groupId: tab.groupId || group });
  tabs.setActiveTab(tab.id);
  void tabs.persistNow();
  tabs.triggerStart(tab.id);
  if (tunnelPort !== null) tunnels.bind(tab.id, tunnelPort);
  return { kind: 'opened', tabId: tab.id, managedUser: stored ? user : null };
}

/** The stored-credential form of the typed account: the command's arguments, or the key of what is missing. */
export function winCredRequest(input: { user: string; password: string; gateNeeded: boolean; gate: string; missingKeys: { credential: string; gate: string } }):
  | { error: string }
  | { password: string; winUser: string; winPassword: string; authMode: 'owner' | 'password' } {
  const user = input.user.trim();
  if (user === '' || input.password === '') return { error: input.missingKeys.credential };
  if (input.gateNeeded && input.gate === '') return { error: input.missingKeys.gate };
  return { password: input.gateNeeded ? input.gate : '', winUser: user, winPassword: input.password, authMode: input.gateNeeded ? 'password' : 'owner' };
}
