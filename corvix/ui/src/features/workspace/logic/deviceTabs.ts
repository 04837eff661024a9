import type { TabConfig } from '../../../model/types';

/** The sidebar group of tabs opened from the device list; it always stands first. */
export const DEVICE_GROUP_ID = '__zembrik_devices__';
/** The device group's name when the store itself creates it while loading. */
export const DEVICE_GROUP_LOADED_NAME = '最近连接';

export const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export function deskTabReady(tab: TabConfig): boolean {
  return tab.shellType === 'desk' && trimmed(tab.deskRoom) !== '' && trimmed(tab.deskToken) !== '';
}

export function deskTabsForDevice(tabs: readonly TabConfig[], deviceId: string): TabConfig[] {
  const id = trimmed(deviceId);
  if (id === '') return [];
  return tabs.filter((tab) => tab.shellType === 'desk' && trimmed(tab.deskDeviceId) === id);
}

export interface RdpDevice {
  deviceId?: string;
  name?: string;
  user?: string;
}

/**
 * The RDP tabs of a device: those bound to its id, and unbound ones with its name
 * and user; without an id, those with its name.
 */
export function rdpTabsForDevice(tabs: readonly TabConfig[], device: RdpDevice): TabConfig[] {
  const id = trimmed(device.deviceId);
  const name = trimmed(device.name);
  const user = trimmed(device.user).toLowerCase();
  const rdpTabs = tabs.filter((tab) => tab.shellType === 'rdp');
  if (id === '') return name === '' ? [] : rdpTabs.filter((tab) => trimmed(tab.name) === name);
  const sameNameAndUser = (tab: TabConfig) =>
    name !== '' && user !== '' && trimmed(tab.name) === name && trimmed(tab.rdpUser).toLowerCase() === user;
  return rdpTabs.filter((tab) => {
    const tabDevice = trimmed(tab.rdpDeviceId);
    return tabDevice === id || (tabDevice === '' && sameNameAndUser(tab));
  });
}
