import { describe, expect, it } from 'vitest';
import { tab } from '../../../testing/fakeWorkspace';
import { deskTabReady, deskTabsForDevice, rdpTabsForDevice } from './deviceTabs';

const rdp = (id: string, members = {}) => tab(id, { shellType: 'rdp', ...members });

describe('device tabs', () => {
  it.each([
    [{ deskRoom: ' r ', deskToken: 't' }, true],
    [{ deskRoom: 'r', deskToken: '  ' }, false],
    [{ deskRoom: '', deskToken: 't' }, false],
  ])('a desk tab with %j is ready: %s', (members, ready) => {
    expect(deskTabReady(tab('d', { shellType: 'desk', ...members }))).toBe(ready);
  });

  it('finds desk tabs by trimmed device id, none for an empty id', () => {
    const tabs = [tab('a', { shellType: 'desk', deskDeviceId: ' dev ' }), tab('b', { shellType: 'rdp', deskDeviceId: 'dev' })];
    expect(deskTabsForDevice(tabs, 'dev').map((t) => t.id)).toEqual(['a']);
    expect(deskTabsForDevice(tabs, ' ')).toEqual([]);
  });

  const tabs = [
    rdp('bound', { rdpDeviceId: 'dev-1', name: 'Other' }),
    rdp('unbound', { name: ' Office ', rdpUser: 'ANN' }),
    rdp('bound-elsewhere', { rdpDeviceId: 'dev-2', name: 'Office', rdpUser: 'ann' }),
    tab('shell', { name: 'Office' }),
  ];
  it.each([
    ['an id, with unbound tabs of its name and user', { deviceId: 'dev-1', name: 'Office', user: 'Ann' }, ['bound', 'unbound']],
    ['an id without a user', { deviceId: 'dev-1', name: 'Office' }, ['bound']],
    ['no id, by name', { name: 'Office' }, ['unbound', 'bound-elsewhere']],
    ['neither id nor name', {}, []],
  ])('finds the RDP tabs of a device with %s', (_, device, expected) => {
    expect(rdpTabsForDevice(tabs, device).map((t) => t.id)).toEqual(expected);
  });
});
