import { beforeEach, describe, expect, it, vi } from 'vitest';
import { looseApi } from '../../../testing/looseApi';
import { readDevicePrefs, setDeviceGroup, setDeviceGroups, setDeviceRemark, setPrefsPusher, toPayload, writeDevicePrefs, PREFS_CHANGED_EVENT, getDeviceGroups, emptyPrefs } from './devicePrefs';
import { PrefsSync, type PrefsApi } from './prefsSync';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  localStorage.clear();
  setPrefsPusher(() => {});
});

describe('device preferences', () => {
  it('leave a tombstone for a remark the service knows, and drop one it never saw', () => {
    writeDevicePrefs({ remarks: { a: { text: 'old', ts: '5' } }, groups: [], groupMap: {} });
    setDeviceRemark('a', '  ');
    setDeviceRemark('b', 'new');
    setDeviceRemark('b', '');
    expect(readDevicePrefs().remarks).toEqual({ a: { text: '', ts: '5', dirty: true } });
  });

  it('tell the views only when what they show changed', () => {
    const seen = vi.fn();
    window.addEventListener(PREFS_CHANGED_EVENT, seen);
    setDeviceRemark('a', 'pc');
    setDeviceRemark('a', 'pc');
    window.removeEventListener(PREFS_CHANGED_EVENT, seen);
    expect(seen).toHaveBeenCalledTimes(1);
  });

  it('keep removed groups as tombstones and read the legacy entries once', () => {
    localStorage.setItem('zembrik.devices.groups', JSON.stringify([{ id: 'g1', name: ' Lab ' }, { id: 'g2', name: ' ' }]));
    localStorage.setItem('zembrik.devices.groupMap', JSON.stringify({ d1: 'g1' }));
    expect(getDeviceGroups()).toEqual([{ id: 'g1', name: 'Lab' }]);
    setDeviceGroups([]);
    expect(readDevicePrefs().groups).toEqual([{ id: 'g1', name: '', deleted: true, ts: '', dirty: true }]);
    setDeviceGroup('d1', null);
    expect(readDevicePrefs().groupMap).toEqual({});
  });
});

describe('preference sync', () => {
  it('pushes one at a time, and an older answer never undoes a later edit', async () => {
    const answers: { resolve(v: unknown): void }[] = [];
    const sent: string[] = [];
    const api = {
      devicesGetPrefs: vi.fn(async () => ({ prefs: null })),
      devicesSetPrefs: vi.fn((_sid: string, payload: string) => {
        sent.push(payload);
        const d = deferred<unknown>();
        answers.push(d);
        return d.promise;
      }),
    };
    const sync = new PrefsSync(looseApi<PrefsApi, typeof api>(api));
    sync.setSid('sid-1');
    await vi.waitFor(() => expect(api.devicesGetPrefs).toHaveBeenCalled());
    setPrefsPusher(() => sync.localEdit());
    setDeviceRemark('d1', 'first');
    setDeviceRemark('d1', 'second');
    expect(sent).toHaveLength(1);
    // The service answers the first push with what it was sent.
    answers[0].resolve({ prefs: JSON.parse(sent[0]) });
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    expect(readDevicePrefs().remarks.d1).toEqual({ text: 'second', ts: '', dirty: true });
    expect(JSON.parse(sent[1]).remarks.d1.text).toBe('second');
    answers[1].resolve({ prefs: { v: 1, remarks: { d1: { text: 'second', ts: '9' } }, groups: [], group_map: {} } });
    await vi.waitFor(() => expect(readDevicePrefs().remarks.d1).toEqual({ text: 'second', ts: '9' }));
  });

  it('merges dirty local entries over the service and ignores other versions', async () => {
    writeDevicePrefs({ remarks: { a: { text: 'mine', ts: '', dirty: true } }, groups: [], groupMap: {} });
    const service = { v: 1, remarks: { a: { text: 'theirs', ts: '1' }, b: { text: 'b', ts: '2' } }, groups: [], group_map: {} };
    const api = { devicesGetPrefs: vi.fn(async () => ({ prefs: service })), devicesSetPrefs: vi.fn(async (_sid: string, _payload: string) => ({})) };
    const sync = new PrefsSync(api);
    sync.setSid(' sid ');
    await vi.waitFor(() => expect(api.devicesSetPrefs).toHaveBeenCalled());
    expect(JSON.parse(api.devicesSetPrefs.mock.calls[0][1]).remarks).toEqual({ a: { text: 'mine', ts: '' }, b: { text: 'b', ts: '2' } });
    await vi.waitFor(() => expect(readDevicePrefs().remarks.a).toEqual({ text: 'mine', ts: '' }));

    writeDevicePrefs(emptyPrefs());
    const v2 = { devicesGetPrefs: vi.fn(async () => ({ prefs: { v: 2, remarks: { z: { text: 'z', ts: '1' } } } })), devicesSetPrefs: vi.fn(async () => ({})) };
    await new PrefsSync(v2).pull();
    const other = new PrefsSync(v2);
    other.setSid('s');
    await other.pull();
    expect(readDevicePrefs()).toEqual(emptyPrefs());
    expect(toPayload(readDevicePrefs())).toEqual({ v: 1, remarks: {}, groups: [], group_map: {} });
  });

  it('counts failed requests', async () => {
    const api = { devicesGetPrefs: vi.fn(async () => Promise.reject(new Error('down'))), devicesSetPrefs: vi.fn(async () => ({})) };
    const sync = new PrefsSync(api);
    sync.setSid('s');
    await sync.pull();
    await sync.pull();
    expect(sync.failureCount).toBe(3);
    sync.setSid('other');
    expect(sync.failureCount).toBe(0);
  });
});
