// The devices area's shared state: the account's devices, their relay
// presence, this machine's agent status, the notice and the last tunnel error.
import type { CorvixApi } from '../../../api';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { deviceErrorCode, deviceErrorKeyTable, forgottenByService, listLoadNotice, UNKNOWN_ERROR_KEY, type DeviceNotice } from '../logic/deviceErrors';
import type { DeviceRecord } from '../logic/deviceDisplay';
import type { AgentStatus, ServiceAnswer } from '../../../api/commandContract';

export type { AgentStatus };

export interface TunnelError { port: number; code: string; message: string }

export type DevicesApi = Pick<CorvixApi, 'devicesStatus' | 'devicesList' | 'devicesAccessLogs' | 'devicesCloseTunnel'>;

export interface DevicesState {
  status: AgentStatus | null;
  devices: DeviceRecord[];
  relayOnline: Record<string, boolean>;
  loading: boolean;
  loaded: boolean;
  notice: DeviceNotice | null;
  tunnelError: TunnelError | null;
  loadError: DeviceNotice | null;
  setNotice(notice: DeviceNotice | null): void;
  setTunnelError(value: TunnelError | null): void;
  refresh(sid: string | null, background?: boolean): Promise<void>;
  loadLogs(sid: string | null, deviceId: string): Promise<unknown[]>;
  onTunnelEvent(event: { port: number; state: string; code?: string; message?: string }): void;
}

export type DevicesStore = StoreApi<DevicesState>;

/**
 * The list as shown: this machine counts as online only while the service still
 * knows it. Once its heartbeat is refused as an unknown credential, the list's
 * word on it (kept by the service until its presence times out) no longer holds.
 */
export function withSelfPresence(devices: DeviceRecord[], status: AgentStatus | null): DeviceRecord[] {
  if (!status?.device_id || !forgottenByService(status)) return devices;
  return devices.map((device) => (device.id === status.device_id && device.online ? { ...device, online: false } : device));
}

/** `pullPrefs(background)` pulls the device preferences (or skips a background pull after repeated failures). */
export function createDevicesStore(api: DevicesApi, pullPrefs: (background: boolean) => void = () => {}): DevicesStore {
  return createStore<DevicesState>()((set, get) => ({
    status: null,
    devices: [],
    relayOnline: {},
    loading: false,
    loaded: false,
    notice: null,
    tunnelError: null,
    loadError: null,
    setNotice: (notice) => set({ notice }),
    setTunnelError: (tunnelError) => set({ tunnelError }),

    async refresh(sid, background = false) {
      if (!sid) {
        set({ status: null, devices: [], relayOnline: {}, loaded: false });
        return;
      }
      if (!background) set({ loading: true });
      pullPrefs(background);
      const status = api.devicesStatus().catch(() => null);
      try {
        const [list, agent] = await Promise.all([api.devicesList(sid), status]);
        const answer: ServiceAnswer = list ?? {};
        set({
          devices: withSelfPresence(Array.isArray(answer.devices) ? (answer.devices as DeviceRecord[]) : [], agent),
          relayOnline: answer.relay_online && typeof answer.relay_online === 'object' ? (answer.relay_online as Record<string, boolean>) : {},
          status: agent,
          loaded: true,
          loadError: null,
        });
      } catch (error) {
        const agent = await status;
        if (agent) set({ status: agent, devices: withSelfPresence(get().devices, agent) });
        const notice = listLoadNotice(error);
        const code = deviceErrorCode(error);
        if (code === 'invalid_session' || code === 'unauthorized') {
          set({ devices: [], relayOnline: {}, loaded: false, loadError: notice, notice });
        } else {
          set({ loadError: notice, ...(background ? {} : { notice }) });
        }
      } finally {
        if (!background) set({ loading: false });
      }
    },

    async loadLogs(sid, deviceId) {
      if (!sid) return [];
      const answer = await api.devicesAccessLogs(sid, deviceId, 20);
      return Array.isArray(answer?.logs) ? answer.logs : [];
    },

    onTunnelEvent(event) {
      if (event.state === 'open') {
        if (get().tunnelError?.port === event.port) set({ tunnelError: null });
      } else if (event.state === 'error') {
        const key = deviceErrorKeyTable[event.code ?? ''] ?? UNKNOWN_ERROR_KEY;
        set({
          notice: { kind: 'error', ...(key !== UNKNOWN_ERROR_KEY ? { key } : {}), ...(event.message ? { text: event.message } : {}) },
          tunnelError: { port: event.port, code: event.code ?? '', message: event.message ?? '' },
        });
      }
    },
  }));
}

const tabTunnels = new Map<string, number>();

export function bindTabTunnel(tabId: string, port: number): void {
  tabTunnels.set(tabId, port);
}

export function closeTabTunnel(api: Pick<DevicesApi, 'devicesCloseTunnel'>, tabId: string): void {
  const port = tabTunnels.get(tabId);
  if (port === undefined) return;
  tabTunnels.delete(tabId);
  api.devicesCloseTunnel(port).catch(() => {});
}
