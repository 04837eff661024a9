// Opening a remote-desktop tab for a device session: re-uses the device's desk
// tab (removing any further ones) in the recent-connections group.
import type { TabConfig } from '../../../model/types';
import { deskTabsForDevice } from '../../workspace';

export interface DeskTabStore {
  tabs: TabConfig[];
  ensureDeviceGroup(name: string): string;
  addTab(shellType: TabConfig['shellType'], groupId?: string): TabConfig;
  updateTab(tabId: string, changes: Partial<TabConfig>): void;
  removeTab(tabId: string): Promise<void>;
  setActiveTab(tabId: string | null): void;
  persistNow(): Promise<boolean>;
  triggerStart(tabId: string): void;
}

export interface DeskSession {
  deviceId: string;
  name: string;
  room: string;
  relay: string;
  relayWss: string;
  token: string;
  qcap: number;
}

/** The stored quality preference: 1 or 3 when stored so, else 2. */
export function deskQuality(): number {
  try {
    const stored = Number(localStorage.getItem('zembrik.desk.quality'));
    return stored === 1 || stored === 3 ? stored : 2;
  } catch {
    return 2;
  }
}

export function openDeskTab(store: DeskTabStore, session: DeskSession, recentGroupName: string): string {
  const group = store.ensureDeviceGroup(recentGroupName);
  const [first, ...rest] = deskTabsForDevice(store.tabs, session.deviceId);
  const tab = first ?? store.addTab('desk' as TabConfig['shellType'], group);
  for (const extra of rest) void store.removeTab(extra.id);
  const changes: Partial<TabConfig> & { deskQCap?: number } = {
    name: session.name,
    deskRoom: session.room,
    deskRelay: session.relay,
    deskRelayWss: session.relayWss,
    deskToken: session.token,
    deskDeviceId: session.deviceId,
    deskQuality: deskQuality(),
    groupId: tab.groupId || group,
  };
  if (session.qcap >= 1) changes.deskQCap = Math.min(3, Math.max(1, Math.round(session.qcap)));
  store.updateTab(tab.id, changes);
  store.setActiveTab(tab.id);
  void store.persistNow();
  store.triggerStart(tab.id);
  return tab.id;
}
