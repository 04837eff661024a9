import { useStore } from 'zustand';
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
