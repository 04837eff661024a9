// "Devices on this account" under the tab list: the account's devices with
// their online and relay state, grouped by the user's groups, a menu per
// device, this machine when it is not listed, Assist and refresh.
import type { CorvixApi } from '../../../api';
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { deviceDisplayName, platformLabel, sortDevices, type DeviceRecord } from '../logic/deviceDisplay';
import {
  getDeviceGroupMap,
  getDeviceGroups,
  getDeviceRemarks,
  newDeviceGroupId,
  PREFS_CHANGED_EVENT,
  setDeviceGroup,
  setDeviceGroups,
  setDeviceRemark,
} from '../logic/devicePrefs';
import { forgottenByService, noticeText } from '../logic/deviceErrors';
import type { DevicesStore } from '../store/devicesStore';
import { useStore } from 'zustand';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';

export const SELF_ID = '__self__';
export const SIDEBAR_REFRESH_MS = 8000;
const COLLAPSED_KEY = 'zembrik.devices.listCollapsed';

export type SidebarApi = Pick<CorvixApi, 'devicesUnregister' | 'devicesRevoke'>;

export interface DevicesSidebarProps {
  sid: string | null;
  store: DevicesStore;
  api: SidebarApi;
  activeDeviceId: string | null;
  onOpenDevice(id: string): void;
  onRemoved(id: string): void;
  onOpenAssist?(): void;
  confirm(title: string, message: string, confirmLabel: string): Promise<boolean>;
}

function usePrefs() {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(PREFS_CHANGED_EVENT, bump);
    return () => window.removeEventListener(PREFS_CHANGED_EVENT, bump);
  }, []);
  // Read again whenever the preferences changed.
  return useMemo(() => ({ remarks: getDeviceRemarks(), groups: getDeviceGroups(), groupMap: getDeviceGroupMap(), version }), [version]);
}

export function DevicesSidebar({ sid, store, api, activeDeviceId, onOpenDevice, onRemoved, onOpenAssist, confirm }: DevicesSidebarProps) {
  const { t } = useTranslation();
  const { devices, status, relayOnline, loading, loaded, loadError } = useStore(store);
  const prefs = usePrefs();
  const [collapsed, setCollapsed] = useState(() => localStorage.getItem(COLLAPSED_KEY) === '1');
  const [closedGroups, setClosedGroups] = useState<Record<string, boolean>>({});
  const [menu, setMenu] = useState<{ deviceId: string; page: 'main' | 'group' } | null>(null);
  const [editing, setEditing] = useState<{ deviceId: string; value: string } | null>(null);
  const [newGroup, setNewGroup] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const order = useRef<string[]>([]);

  useEffect(() => {
    void store.getState().refresh(sid);
    if (!sid) return;
    const timer = setInterval(() => void store.getState().refresh(sid, true), SIDEBAR_REFRESH_MS);
    return () => clearInterval(timer);
  }, [sid, store]);

  const toggleCollapsed = () => {
    const next = !collapsed;
    setCollapsed(next);
    if (next) localStorage.setItem(COLLAPSED_KEY, '1');
    else localStorage.removeItem(COLLAPSED_KEY);
    window.dispatchEvent(new Event(PREFS_CHANGED_EVENT));
  };

  const sorted = useMemo(() => {
    const fresh = sortDevices(devices, prefs.remarks);
    if (editing) {
      const byId = new Map(fresh.map((d) => [d.id, d]));
      const kept = order.current.filter((id) => byId.has(id)).map((id) => byId.get(id)!);
      return [...kept, ...fresh.filter((d) => !order.current.includes(d.id))];
    }
    order.current = fresh.map((d) => d.id);
    return fresh;
  }, [devices, prefs, editing]);

  const selfId = status?.device_id ?? '';
  const online = devices.filter((d) => d.online).length;

  const remove = async (device: DeviceRecord) => {
    setMenu(null);
    const ok = await confirm(t('devices.actions.removeConfirmTitle'), t('devices.actions.removeConfirm', { name: device.name || device.id }), t('devices.actions.remove'));
    if (!ok || !sid) return;
    try {
      if (device.id === selfId) await api.devicesUnregister(sid);
      else await api.devicesRevoke(sid, device.id);
      setDeviceRemark(device.id, '');
      setDeviceGroup(device.id, null);
      setRemoveError(null);
      void store.getState().refresh(sid, true);
      onRemoved(device.id);
    } catch (error) {
      const message = errorText(error, '');
      setRemoveError(message ? `${t('devices.menu.removeFail')}：${message}` : t('devices.menu.removeFail'));
    }
  };

  const row = (device: DeviceRecord) => {
    if (editing?.deviceId === device.id) {
      const save = () => {
        setDeviceRemark(device.id, editing.value.trim());
        setEditing(null);
      };
      return (
        <li key={device.id} className="device-row editing">
          <input autoFocus maxLength={64} value={editing.value} placeholder={t('devices.remark.placeholder')}
            onChange={(event) => setEditing({ deviceId: device.id, value: event.target.value })}
            onKeyDown={(event) => (event.key === 'Enter' ? save() : event.key === 'Escape' && setEditing(null))} />
          <button onClick={save}>{t('devices.menu.save')}</button>
          <button onClick={() => setEditing(null)}>{t('devices.menu.cancel')}</button>
        </li>
      );
    }
    const remark = prefs.remarks[device.id];
    const relay = relayOnline[device.id] === true;
    const tooltip = [
      deviceDisplayName(device.name, remark),
      [platformLabel(device.platform), device.hostname].filter(Boolean).join(' · '),
      device.lan_ip ? t('devices.sidebar.lanIp', { ip: device.lan_ip }) : '',
      device.last_ip ? t('devices.sidebar.wanIp', { ip: device.last_ip }) : '',
      relay ? t('devices.sidebar.relayOn') : '',
    ].filter(Boolean).join('\n');
    return (
      <li key={device.id} className={device.id === activeDeviceId ? 'device-row active' : 'device-row'} data-device={device.id}
        data-state={device.online ? 'on' : 'off'} title={tooltip}>
        <button className="device-open" onClick={() => onOpenDevice(device.id)}>
          <span className={device.online ? 'dot on' : 'dot'} />
          <span className="device-name">{deviceDisplayName(device.name, remark)}</span>
          {remark && <span className="remark-mark"><Icon name="edit" /></span>}
          {device.id === selfId && <span className="tag">{t('devices.list.thisDevice')}</span>}
          {relay && <span className="relay-mark"><Icon name="relay" /></span>}
        </button>
        <button className="device-more" aria-label={t('devices.menu.more')} title={t('devices.menu.more')} onClick={() => setMenu(menu?.deviceId === device.id ? null : { deviceId: device.id, page: 'main' })}><Icon name="more" /></button>
        {menu?.deviceId === device.id && (
          <ul className="menu device-menu" {...overlayHole}>
            {menu.page === 'main' ? (
              <>
                <li><button onClick={() => (setMenu(null), onOpenDevice(device.id))}>{t('devices.menu.detail')}</button></li>
                <li><button onClick={() => (setMenu(null), setEditing({ deviceId: device.id, value: remark ?? '' }))}>{t('devices.menu.remark')}</button></li>
                <li><button onClick={() => setMenu({ deviceId: device.id, page: 'group' })}>{t('devices.menu.moveToGroup')}</button></li>
                <li><button onClick={() => void remove(device)}>{t('devices.menu.remove')}</button></li>
              </>
            ) : (
              <>
                <li><button onClick={() => setMenu({ deviceId: device.id, page: 'main' })}><Icon name="caretLeft" /> {t('devices.menu.back')}</button></li>
                {[{ id: '', name: t('devices.menu.ungrouped') }, ...prefs.groups].map((group) => {
                  const current = (prefs.groupMap[device.id] ?? '') === group.id;
                  return (
                    <li key={group.id || '-'}>
                      <button disabled={current} onClick={() => (setDeviceGroup(device.id, group.id || null), setMenu(null))}>
                        {current ? <Icon name="check" /> : <Icon name="record" filled={false} />} {group.name}
                      </button>
                    </li>
                  );
                })}
                <li>
                  {newGroup === null ? (
                    <button onClick={() => setNewGroup('')}><Icon name="plus" /> {t('devices.menu.newGroup')}</button>
                  ) : (
                    <span>
                      <input autoFocus maxLength={32} value={newGroup} placeholder={t('devices.menu.newGroupPlaceholder')}
                        onChange={(event) => setNewGroup(event.target.value)}
                        onKeyDown={(event) => {
                          if (event.key === 'Escape') setNewGroup(null);
                          if (event.key === 'Enter' && newGroup.trim()) (setDeviceGroups([...prefs.groups, { id: newDeviceGroupId(), name: newGroup.trim() }]), setNewGroup(null));
                        }} />
                      <button onClick={() => newGroup.trim() && (setDeviceGroups([...prefs.groups, { id: newDeviceGroupId(), name: newGroup.trim() }]), setNewGroup(null))}>
                        {t('devices.menu.ok')}
                      </button>
                    </span>
                  )}
                </li>
              </>
            )}
          </ul>
        )}
      </li>
    );
  };

  const body = () => {
    if (!sid) return <div className="devices-hint">{t('devices.loginRequired')}</div>;
    const failure = loadError && <div className="devices-hint error">{noticeText(loadError, t) || t('devices.err.loadFailed')}</div>;
    if (failure && !loaded) return failure;
    if (!loaded) return <div className="devices-hint">{t('devices.sidebar.loading')}</div>;
    // A failed refresh keeps the list it had, under the failure's text.
    if (devices.length === 0) return <>{failure}<div className="devices-hint">{t('devices.sidebar.empty')}</div></>;
    const groupIds = new Set(prefs.groups.map((g) => g.id));
    const ungrouped = sorted.filter((d) => !groupIds.has(prefs.groupMap[d.id] ?? ''));
    return (
      <>
        {failure}
        {prefs.groups.map((group) => {
          const members = sorted.filter((d) => prefs.groupMap[d.id] === group.id);
          return (
            <div key={group.id} className="device-group" data-group={group.id}>
              <button className="device-group-head" onClick={() => setClosedGroups({ ...closedGroups, [group.id]: !closedGroups[group.id] })}>
                <Icon name={closedGroups[group.id] ? 'caretRight' : 'caretDown'} /> {group.name} <span>{members.length}</span>
              </button>
              {!closedGroups[group.id] && (members.length ? <ul>{members.map(row)}</ul> : <div className="devices-hint">{t('devices.menu.noDevices')}</div>)}
            </div>
          );
        })}
        <ul>{ungrouped.map(row)}</ul>
      </>
    );
  };

  const selfListed = devices.some((d) => d.id === selfId && selfId !== '');
  return (
    <section className="devices-sidebar" data-view="devices-sidebar">
      <div className="devices-sidebar-head">
        <button className="devices-collapse" aria-label={t(collapsed ? 'groups.expand' : 'groups.collapse')} aria-expanded={!collapsed} onClick={toggleCollapsed}>
          <Icon name={collapsed ? 'caretRight' : 'caretDown'} />
        </button>
        <span className="devices-title" title={t('groups.dblClickToggle')} onDoubleClick={toggleCollapsed}>{t('devices.sidebar.title')}</span>
        {sid && devices.length > 0 && <span className="devices-count">{online}/{devices.length}</span>}
        {onOpenAssist && <button className="devices-assist" title={t('assist.title')} onClick={onOpenAssist}>{t('assist.entry')}</button>}
        <button className="devices-refresh" title={t('devices.list.refresh')} disabled={loading || !sid} onClick={() => void store.getState().refresh(sid)}>
          {loading ? '…' : <Icon name="refresh" />}
        </button>
      </div>
      {!collapsed && (
        <div className="devices-sidebar-body">
          {body()}
          {sid && !selfListed && (
            <button className={activeDeviceId === SELF_ID ? 'device-row self active' : 'device-row self'} data-device={SELF_ID} onClick={() => onOpenDevice(SELF_ID)}
              title={[status?.name ?? '', status?.lan_ip ?? '', status?.registered ? t('devices.self.notListed') : ''].filter(Boolean).join('\n')}>
              <span className={status?.running && !forgottenByService(status) ? 'dot on' : 'dot'} />
              {status?.registered ? t('devices.self.title') : t('devices.self.register')}
              {status?.registered && !status.relay_ready && <span className="tag" title={t('devices.detail.relayNo')}>{t('devices.detail.noRelayTag')}</span>}
            </button>
          )}
          {removeError && <div className="devices-hint error">{removeError}</div>}
        </div>
      )}
    </section>
  );
}
