import { createStore, useStore } from 'zustand';
import { corvix } from '../../../api';
import { accountStore } from '../../account';
import { startDevicePrefsSync } from '../logic/prefsSync';
import { createDevicesStore, type DevicesState } from './devicesStore';

const prefsSync = startDevicePrefsSync(corvix, accountStore.getState().sessionId, (listener) =>
  accountStore.subscribe((state, previous) => state.sessionId !== previous.sessionId && listener(state.sessionId)),
);

export const devicesStore = createDevicesStore(corvix, (background) => {
  if (!background || prefsSync.failureCount < 3) void prefsSync.pull();
});

export function useDevices<T>(selector: (state: DevicesState) => T): T {
  return useStore(devicesStore, selector);
}

/** The device whose panel is open (null: none), shared so other views can open one. */
export const deviceViewStore = createStore<{ openId: string | null }>(() => ({ openId: null }));

export const openDeviceView = (openId: string | null) => deviceViewStore.setState({ openId });

/** Opens this machine's own device panel, reading the agent's status first when it is not known yet. */
export async function openOwnDeviceView(sid: string | null): Promise<void> {
  if (!devicesStore.getState().status?.device_id) await devicesStore.getState().refresh(sid);
  const own = devicesStore.getState().status?.device_id;
  if (own) openDeviceView(own);
}
