import type { TabConfig, TabGroup } from '../../../model/types';
import { DEVICE_GROUP_ID, DEVICE_GROUP_LOADED_NAME, trimmed } from './deviceTabs';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1', '[::1]']);

/** What makes two RDP tabs the same connection; null for a tab with neither name nor host. */
export function rdpTabKey(tab: TabConfig): string | null {
  const deviceId = trimmed(tab.rdpDeviceId);
  if (deviceId !== '') return `dev:${deviceId}`;
  const name = trimmed(tab.name);
  const host = trimmed(tab.rdpHost).toLowerCase();
  if (name === '' && host === '') return null;
  const user = trimmed(tab.rdpUser).toLowerCase();
  // Relay tunnels all arrive on a loopback port that changes: name and user tell them apart.
  if (LOOPBACK_HOSTS.has(host)) return `relay:${name}|${user}`;
  return `direct:${name}|${host}|${tab.rdpPort || 3389}|${user}`;
}

function deskTabKey(tab: TabConfig): string | null {
  const deviceId = trimmed(tab.deskDeviceId);
  return deviceId === '' ? null : `desk:${deviceId}`;
}

/** Of the tabs of one kind that share a key, only the last in list order stays. */
function keepLastPerKey(
  tabs: readonly TabConfig[],
  shellType: TabConfig['shellType'],
  keyOf: (tab: TabConfig) => string | null,
): TabConfig[] {
  const lastIndex = new Map<string, number>();
  tabs.forEach((tab, index) => {
    const key = tab.shellType === shellType ? keyOf(tab) : null;
    if (key !== null) lastIndex.set(key, index);
  });
  return tabs.filter((tab, index) => {
    const key = tab.shellType === shellType ? keyOf(tab) : null;
    return key === null || lastIndex.get(key) === index;
  });
}

/** Desk tickets are good for one session: a loaded or imported desk tab holds none. */
export function withoutDeskTickets(tabs: readonly TabConfig[]): TabConfig[] {
  return tabs.map((tab) =>
    tab.shellType === 'desk' && (tab.deskRoom || tab.deskToken) ? { ...tab, deskRoom: '', deskToken: '' } : tab,
  );
}

export interface CleanedWorkspace {
  tabs: TabConfig[];
  groups: TabGroup[];
  removedTabIds: Set<string>;
  /** Tabs were removed or moved: the cleaned workspace differs from the stored one. */
  changed: boolean;
}

export function cleanLoadedWorkspace(tabs: readonly TabConfig[], groups: readonly TabGroup[]): CleanedWorkspace {
  const unique = keepLastPerKey(keepLastPerKey(tabs, 'rdp', rdpTabKey), 'desk', deskTabKey);
  const kept = new Set(unique);
  const removedTabIds = new Set(tabs.filter((tab) => !kept.has(tab)).map((tab) => tab.id));

  let moved = false;
  const cleaned = withoutDeskTickets(unique).map((tab) => {
    const deviceTab = trimmed(tab.deskDeviceId) !== '' || trimmed(tab.rdpDeviceId) !== '';
    if (!deviceTab || tab.groupId) return tab;
    moved = true;
    return { ...tab, groupId: DEVICE_GROUP_ID };
  });

  const needsDeviceGroup = moved && !groups.some((group) => group.id === DEVICE_GROUP_ID);
  return {
    tabs: cleaned,
    groups: needsDeviceGroup
      ? [{ id: DEVICE_GROUP_ID, name: DEVICE_GROUP_LOADED_NAME, collapsed: false }, ...groups]
      : [...groups],
    removedTabIds,
    changed: removedTabIds.size > 0 || moved,
  };
}
