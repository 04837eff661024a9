// The user's remarks and groups of the account's devices: kept in local
// storage, merged with the service's copy, and pushed back one push at a
// time, so that an older answer never undoes a later local edit.

export interface Remark { text: string; ts: string; dirty?: boolean }
export interface DeviceGroup { id: string; name: string; ts: string; deleted?: boolean; dirty?: boolean }
export interface GroupAssignment { groupId: string; ts: string; dirty?: boolean }
export interface DevicePrefs {
  remarks: Record<string, Remark>;
  groups: DeviceGroup[];
  groupMap: Record<string, GroupAssignment>;
}

export const PREFS_KEY = 'zembrik.devices.prefs.v2';
export const PREFS_CHANGED_EVENT = 'zembrik:preferences-changed';

export const emptyPrefs = (): DevicePrefs => ({ remarks: {}, groups: [], groupMap: {} });

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const str = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function normalizePrefs(value: unknown): DevicePrefs {
  const prefs = emptyPrefs();
  if (!isRecord(value)) return prefs;
  if (isRecord(value.remarks))
    for (const [id, entry] of Object.entries(value.remarks)) {
      if (!isRecord(entry) || str(entry.text) === null || str(entry.ts) === null) continue;
      prefs.remarks[id] = { text: entry.text as string, ts: entry.ts as string, ...(entry.dirty === true ? { dirty: true } : {}) };
    }
  if (Array.isArray(value.groups))
    for (const entry of value.groups) {
      if (!isRecord(entry) || str(entry.id) === null || str(entry.name) === null || str(entry.ts) === null) continue;
      prefs.groups.push({
        id: entry.id as string, name: entry.name as string, ts: entry.ts as string,
        ...(entry.deleted === true ? { deleted: true } : {}), ...(entry.dirty === true ? { dirty: true } : {}),
      });
    }
  if (isRecord(value.groupMap))
    for (const [id, entry] of Object.entries(value.groupMap)) {
      if (!isRecord(entry) || str(entry.groupId) === null || str(entry.ts) === null) continue;
      prefs.groupMap[id] = { groupId: entry.groupId as string, ts: entry.ts as string, ...(entry.dirty === true ? { dirty: true } : {}) };
    }
  return prefs;
}

function legacyPrefs(store: Storage): DevicePrefs | null {
  const read = (key: string): unknown => {
    try {
      const text = store.getItem(key);
      return text === null ? undefined : JSON.parse(text);
    } catch {
      return undefined;
    }
  };
  const remarks = read('zembrik.devices.remarks');
  const groupMap = read('zembrik.devices.groupMap');
  const groups = read('zembrik.devices.groups');
  if (remarks === undefined && groupMap === undefined && groups === undefined) return null;
  const prefs = emptyPrefs();
  if (isRecord(remarks)) for (const [id, text] of Object.entries(remarks)) if (typeof text === 'string' && text !== '') prefs.remarks[id] = { text, ts: '', dirty: true };
  if (isRecord(groupMap)) for (const [id, group] of Object.entries(groupMap)) if (typeof group === 'string' && group !== '') prefs.groupMap[id] = { groupId: group, ts: '', dirty: true };
  if (Array.isArray(groups))
    for (const g of groups) if (isRecord(g) && typeof g.id === 'string' && typeof g.name === 'string' && g.name.trim() !== '') prefs.groups.push({ id: g.id, name: g.name.trim(), ts: '', dirty: true });
  return prefs;
}

export function readDevicePrefs(): DevicePrefs {
  const store = storage();
  if (!store) return emptyPrefs();
  const text = store.getItem(PREFS_KEY);
  if (text === null) {
    const legacy = legacyPrefs(store);
    if (!legacy) return emptyPrefs();
    store.setItem(PREFS_KEY, JSON.stringify(legacy));
    return legacy;
  }
  try {
    return normalizePrefs(JSON.parse(text));
  } catch {
    return emptyPrefs();
  }
}

/** What the views show: remarks with text, live groups, assignments. */
export function prefsSignature(prefs: DevicePrefs): string {
  const part = (items: string[]) => items.sort().join('&');
  return [
    part(Object.entries(prefs.remarks).filter(([, r]) => r.text !== '').map(([id, r]) => `${id}=${r.text}`)),
    part(prefs.groups.filter((g) => !g.deleted).map((g) => `${g.id}=${g.name}`)),
    part(Object.entries(prefs.groupMap).filter(([, a]) => a.groupId !== '').map(([id, a]) => `${id}=${a.groupId}`)),
  ].join('#');
}

export function writeDevicePrefs(prefs: DevicePrefs): void {
  const store = storage();
  if (!store) return;
  const before = prefsSignature(readDevicePrefs());
  store.setItem(PREFS_KEY, JSON.stringify(prefs));
  if (prefsSignature(prefs) !== before && typeof window !== 'undefined') window.dispatchEvent(new Event(PREFS_CHANGED_EVENT));
}

export function getDeviceRemarks(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [id, remark] of Object.entries(readDevicePrefs().remarks)) if (remark.text !== '') out[id] = remark.text;
  return out;
}
export function getDeviceGroups(): { id: string; name: string }[] {
  return readDevicePrefs().groups.filter((g) => !g.deleted && g.name.trim() !== '').map((g) => ({ id: g.id, name: g.name.trim() }));
}
export function getDeviceGroupMap(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [id, a] of Object.entries(readDevicePrefs().groupMap)) if (a.groupId !== '') out[id] = a.groupId;
  return out;
}

let pushPrefs: () => void = () => {};
/** The sync registers how a local change reaches the service. */
export function setPrefsPusher(push: () => void): void {
  pushPrefs = push;
}

function changeEntry<T extends { ts: string; dirty?: boolean }>(
  map: Record<string, T>, id: string, value: string, make: (value: string, ts: string) => T,
): void {
  if (value !== '') {
    map[id] = make(value, '');
  } else if (map[id] && map[id].ts !== '') {
    map[id] = make('', map[id].ts);
  } else {
    delete map[id];
  }
}

export function setDeviceRemark(deviceId: string, text: string): void {
  const prefs = readDevicePrefs();
  changeEntry(prefs.remarks, deviceId, text.trim(), (value, ts) => ({ text: value, ts, dirty: true }));
  writeDevicePrefs(prefs);
  pushPrefs();
}

export function setDeviceGroup(deviceId: string, groupId: string | null): void {
  const prefs = readDevicePrefs();
  changeEntry(prefs.groupMap, deviceId, groupId ?? '', (value, ts) => ({ groupId: value, ts, dirty: true }));
  writeDevicePrefs(prefs);
  pushPrefs();
}

export function setDeviceGroups(list: readonly { id: string; name: string }[]): void {
  const prefs = readDevicePrefs();
  const known = new Map(prefs.groups.map((g) => [g.id, g]));
  const groups: DeviceGroup[] = list.map(({ id, name }) => {
    const old = known.get(id);
    const live = old && !old.deleted;
    return { id, name: name.trim(), ts: live ? old.ts : '', ...(live ? (old.name === name.trim() ? {} : { dirty: true }) : { dirty: true }) };
  });
  for (const old of prefs.groups) if (!list.some((g) => g.id === old.id)) groups.push({ id: old.id, name: '', deleted: true, ts: old.ts, dirty: true });
  prefs.groups = groups;
  writeDevicePrefs(prefs);
  pushPrefs();
}

export function newDeviceGroupId(): string {
  return `dg-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

// The service's form, version 1.

export function toPayload(prefs: DevicePrefs): unknown {
  return {
    v: 1,
    remarks: Object.fromEntries(Object.entries(prefs.remarks).map(([id, r]) => [id, { text: r.text, ts: r.ts }])),
    groups: prefs.groups.map((g) => ({ id: g.id, name: g.name, ...(g.deleted ? { deleted: true } : {}), ts: g.ts })),
    group_map: Object.fromEntries(Object.entries(prefs.groupMap).map(([id, a]) => [id, { group_id: a.groupId, ts: a.ts }])),
  };
}

/** A version-1 payload as prefs; null for anything else. */
export function fromPayload(value: unknown): DevicePrefs | null {
  if (!isRecord(value) || value.v !== 1) return null;
  const groupMap: Record<string, unknown> = {};
  if (isRecord(value.group_map))
    for (const [id, a] of Object.entries(value.group_map)) if (isRecord(a)) groupMap[id] = { groupId: a.group_id, ts: a.ts };
  return normalizePrefs({ remarks: value.remarks, groups: value.groups, groupMap });
}

export const anyDirty = (prefs: DevicePrefs): boolean =>
  Object.values(prefs.remarks).some((r) => r.dirty) || prefs.groups.some((g) => g.dirty) || Object.values(prefs.groupMap).some((a) => a.dirty);

export function withoutDirty(prefs: DevicePrefs): DevicePrefs {
  const clean = <T extends { dirty?: boolean }>(entry: T): T => {
    const copy = { ...entry };
    delete copy.dirty;
    return copy;
  };
  return {
    remarks: Object.fromEntries(Object.entries(prefs.remarks).map(([id, r]) => [id, clean(r)])),
    groups: prefs.groups.map(clean),
    groupMap: Object.fromEntries(Object.entries(prefs.groupMap).map(([id, a]) => [id, clean(a)])),
  };
}

/** The service's prefs with every dirty local entry laid over them. */
export function mergePrefs(service: DevicePrefs, local: DevicePrefs): DevicePrefs {
  const merged: DevicePrefs = { remarks: { ...service.remarks }, groups: [...service.groups], groupMap: { ...service.groupMap } };
  for (const [id, r] of Object.entries(local.remarks)) if (r.dirty) merged.remarks[id] = r;
  for (const [id, a] of Object.entries(local.groupMap)) if (a.dirty) merged.groupMap[id] = a;
  for (const g of local.groups) {
    if (!g.dirty) continue;
    const at = merged.groups.findIndex((s) => s.id === g.id);
    if (at >= 0) merged.groups[at] = g;
    else merged.groups.push(g);
  }
  return merged;
}
