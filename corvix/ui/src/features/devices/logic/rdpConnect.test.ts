import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TabConfig } from '../../../model/types';
import type { DeskTabStore } from './deskTabs';
import type { DeviceRecord } from './deviceDisplay';
import { connectRdp, type RdpConnectApi, type RdpConnectArgs } from './rdpConnect';
import { digitsOnly, directAddressFor, managedUserFor, MEMORY_LIMIT, rdpTargetPort, rememberDirectAddress, rememberManagedUser } from './rdpMemories';

beforeEach(() => localStorage.clear());

const DEVICE: DeviceRecord = { id: 'd1', name: 'lab', hostname: 'lab-host', control_enabled: true };

function tabStore(tabs: Partial<TabConfig>[] = []) {
  let next = 0;
  const store = {
    tabs: tabs as TabConfig[],
    ensureDeviceGroup: vi.fn(() => 'g-dev'),
    addTab: vi.fn((shellType: TabConfig['shellType'], groupId?: string) => {
      const tab = { id: `new-${next++}`, shellType, groupId } as TabConfig;
      store.tabs = [...store.tabs, tab];
      return tab;
    }),
    updateTab: vi.fn(),
    removeTab: vi.fn(async () => {}),
    setActiveTab: vi.fn(),
    persistNow: vi.fn(async () => true),
    triggerStart: vi.fn(),
  };
  return store satisfies DeskTabStore;
}

function flowApi(authorize: Record<string, unknown> = { ticket: 'ct' }) {
  return {
    devicesAuthorize: vi.fn(async () => authorize),
    devicesOpenTunnel: vi.fn(async () => 41000),
    appLog: vi.fn(),
  } satisfies RdpConnectApi;
}

const tunnels = () => ({ close: vi.fn(), bind: vi.fn() });

const ARGS: RdpConnectArgs = {
  sid: 's', device: DEVICE, displayName: 'Lab machine', mode: 'relay', ownerMode: true, relayUp: true, host: '', port: '',
  user: 'ada', password: 'pw', gatePassword: '', totp: '', recentGroupName: 'Recent',
};

describe('RDP connection to a device', () => {
  it('in relay mode authorises as the owner, opens a tunnel to 3389 and points the tab at it', async () => {
    const api = flowApi();
    const store = tabStore();
    const tabTunnels = tunnels();
    expect(await connectRdp(api, store, tabTunnels, ARGS)).toEqual({ kind: 'opened', tabId: 'new-0', managedUser: null });
    expect(api.devicesAuthorize).toHaveBeenCalledWith('s', 'd1', '', null, { authMode: 'owner', winUser: null });
    expect(api.devicesOpenTunnel).toHaveBeenCalledWith('s', 'ct', 'd1', 3389);
    expect(store.addTab).toHaveBeenCalledWith('rdp', 'g-dev');
    expect(store.updateTab).toHaveBeenCalledWith('new-0', {
      name: 'Lab machine', rdpHost: '127.0.0.1', rdpPort: 41000, rdpUser: 'ada', rdpPassword: 'pw', rdpDeviceId: 'd1', groupId: 'g-dev',
    });
    expect(store.triggerStart).toHaveBeenCalledWith('new-0');
    expect(tabTunnels.bind).toHaveBeenCalledWith('new-0', 41000);
  });

  it('in direct mode still authorises the owner but opens no tunnel', async () => {
    const api = flowApi();
    const store = tabStore();
    await connectRdp(api, store, tunnels(), { ...ARGS, mode: 'direct', relayUp: false, host: ' 10.0.0.5 ', port: '3390' });
    expect(api.devicesAuthorize).toHaveBeenCalledTimes(1);
    expect(api.devicesOpenTunnel).not.toHaveBeenCalled();
    expect(store.updateTab).toHaveBeenCalledWith('new-0', expect.objectContaining({ rdpHost: '10.0.0.5', rdpPort: 3390 }));
  });

  it.each<[string, Partial<RdpConnectArgs>, string]>([
    ['only the user typed', { password: '' }, 'devices.rdp.credentialRequired'],
    ['direct mode without a host', { mode: 'direct', host: '  ' }, 'devices.rdp.hostRequired'],
    ['relay mode without relay presence', { relayUp: false }, 'devices.rdp.relayOffline'],
    ['nothing typed and nothing stored', { user: '', password: '' }, 'devices.rdp.credentialRequired'],
    ['password mode on a gated device without its password', { ownerMode: false, device: { ...DEVICE, control_password_set: true } }, 'devices.rdp.gateRequired'],
    ['password mode on an ungated device with nothing typed', { ownerMode: false, user: '', password: '', device: { ...DEVICE, win_cred_set: true } }, 'devices.rdp.credentialRequired'],
  ])('%s stops before any command', async (_name, change, key) => {
    const api = flowApi();
    expect(await connectRdp(api, tabStore(), tunnels(), { ...ARGS, ...change })).toEqual({ kind: 'error', key });
    expect(api.devicesAuthorize).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<RdpConnectArgs>, unknown[] | null]>([
    ['a gated device in password mode', { ownerMode: false, gatePassword: 'gate', totp: ' 123456 ', device: { ...DEVICE, control_password_set: true } },
      ['s', 'd1', 'gate', '123456', { authMode: 'password', winUser: null }]],
    ['an ungated device through the relay', { ownerMode: false }, ['s', 'd1', '', null, { authMode: 'system', winUser: 'ada' }]],
    ['an ungated device at a typed address', { ownerMode: false, mode: 'direct', host: 'h' }, null],
  ])('authorises %s as the mode asks', async (_name, change, call) => {
    const api = flowApi();
    await connectRdp(api, tabStore(), tunnels(), { ...ARGS, ...change });
    if (call) expect(api.devicesAuthorize).toHaveBeenCalledWith(...call);
    else expect(api.devicesAuthorize).not.toHaveBeenCalled();
  });

  it('takes the stored credential from the ticket and remembers its user', async () => {
    const api = flowApi({ ticket: 'ct', win_user: 'svc', win_password: 'vault' });
    const store = tabStore();
    const outcome = await connectRdp(api, store, tunnels(), { ...ARGS, user: '', password: '', device: { ...DEVICE, win_cred_set: true } });
    expect(outcome).toEqual({ kind: 'opened', tabId: 'new-0', managedUser: 'svc' });
    expect(store.updateTab).toHaveBeenCalledWith('new-0', expect.objectContaining({ rdpUser: 'svc', rdpPassword: 'vault' }));
    expect(managedUserFor('d1')).toBe('svc');
  });

  it.each([
    ['no ticket for a relayed connection', { win_user: 'svc', win_password: 'vault' }, 'devices.err.noTicket'],
    ['a stored credential the ticket does not carry', { ticket: 'ct' }, 'devices.rdp.credentialRequired'],
  ])('refuses %s', async (_name, answer, key) => {
    const api = flowApi(answer);
    const outcome = await connectRdp(api, tabStore(), tunnels(), { ...ARGS, user: '', password: '', device: { ...DEVICE, win_cred_set: true } });
    expect(outcome).toEqual({ kind: 'error', key });
    expect(api.devicesOpenTunnel).not.toHaveBeenCalled();
  });

  it('re-uses the device\'s RDP tab, closing its old tunnel, and removes a second one', async () => {
    const store = tabStore([
      { id: 't1', shellType: 'rdp', rdpDeviceId: 'd1', groupId: 'mine' },
      { id: 't2', shellType: 'rdp', rdpDeviceId: 'd1' },
      { id: 't3', shellType: 'rdp', rdpDeviceId: 'd2' },
    ]);
    const tabTunnels = tunnels();
    expect(await connectRdp(flowApi(), store, tabTunnels, ARGS)).toMatchObject({ tabId: 't1' });
    expect(store.addTab).not.toHaveBeenCalled();
    expect(store.removeTab).toHaveBeenCalledWith('t2');
    expect(store.removeTab).toHaveBeenCalledTimes(1);
    expect(tabTunnels.close.mock.calls).toEqual([['t2'], ['t1']]);
    expect(store.updateTab).toHaveBeenCalledWith('t1', expect.objectContaining({ groupId: 'mine' }));
    expect(tabTunnels.bind).toHaveBeenCalledWith('t1', 41000);
  });
});

describe('RDP connection memories', () => {
  it.each([
    ['', 3389], ['abc', 3389], ['0', 3389], ['3390', 3390], ['70000', 3389],
  ])('the port field %j targets %i', (field, port) => expect(rdpTargetPort(field)).toBe(port));

  it('keeps the digits of a typed port and the last 50 addresses, the latest write last', () => {
    expect(digitsOnly('33a89')).toBe('3389');
    for (let i = 0; i <= MEMORY_LIMIT; i++) rememberDirectAddress(`d${i}`, ` host${i} `, '3389');
    rememberDirectAddress('d1', 'again', 'x1');
    const stored = JSON.parse(localStorage.getItem('zembrik.desk.rdpDirect')!);
    expect(Object.keys(stored)).toHaveLength(MEMORY_LIMIT);
    expect(stored.d0).toBeUndefined();
    expect(Object.keys(stored).at(-1)).toBe('d1');
    expect(directAddressFor('d1')).toEqual({ host: 'again', port: '3389' });
    expect(directAddressFor('d2')).toEqual({ host: 'host2', port: '3389' });
    rememberDirectAddress('d2', '  ', '1');
    expect(directAddressFor('d2')).toEqual({ host: '', port: '3389' });
    rememberManagedUser('d1', 'svc');
    expect(managedUserFor('d1')).toBe('svc');
  });
});
