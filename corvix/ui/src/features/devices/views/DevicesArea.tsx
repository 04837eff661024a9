// The devices area of the main window: the sidebar under the tab list, the
// device panel, and both assistance dialogs with the listener of
// "assist:request".
import { useCallback, useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { createPortal } from 'react-dom';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { useAccount } from '../../account';
import { workspaceStore } from '../../workspace';
import { openDeskTab, type DeskSession, type DeskTabStore } from '../logic/deskTabs';
import { devicesStore, deviceViewStore, openDeviceView, useDevices } from '../store/sharedDevices';
import { AssistDialog, type ApprovedAssist } from './AssistDialog';
import { AssistRequestDialog, type AssistRequest } from './AssistRequestDialog';
import { DevicePanel } from './DevicePanel';
import { DevicesSidebar } from './DevicesSidebar';
import './devices.css';
import { overlayHole } from '../../../components/overlayHole';

const confirmByBrowser = async (title: string, message: string) => window.confirm(`${title}\n\n${message}`);

export interface DevicesAreaProps {
  /** A desk tab was opened (or re-used) for a device session: the shell shows it. */
  onDeskTabOpened?: (tabId: string) => void;
}

export function DevicesArea({ onDeskTabOpened }: DevicesAreaProps = {}) {
  const { t } = useTranslation();
  const sid = useAccount((state) => state.sessionId);
  const status = useDevices((state) => state.status);
  const openId = useStore(deviceViewStore, (state) => state.openId);
  const [assistOpen, setAssistOpen] = useState(false);
  const [request, setRequest] = useState<AssistRequest | null>(null);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    corvix
      .onAssistRequest((event) => {
        if (event.requestId !== '') setRequest(event);
      })
      .then((unsubscribe) => (ended ? unsubscribe() : (stop = unsubscribe)), () => {});
    return () => {
      ended = true;
      stop?.();
    };
  }, []);

  const tabs = useCallback(() => workspaceStore.getState() as unknown as DeskTabStore, []);
  const openDesk = useCallback(
    (session: DeskSession) => {
      const tabId = openDeskTab(tabs(), session, t('groups.recentConnections'));
      onDeskTabOpened?.(tabId);
      return tabId;
    },
    [t, tabs, onDeskTabOpened],
  );
  const openAssistDesk = useCallback(
    (approved: ApprovedAssist) =>
      openDesk({ deviceId: approved.device_id, name: approved.device_name || t('assist.remoteDesk'), room: approved.room, relay: approved.relay,
        relayWss: approved.relay_wss, token: approved.ticket, qcap: approved.qcap }),
    [openDesk, t],
  );
  const done = useCallback(() => setRequest(null), []);
  const close = useCallback(() => openDeviceView(null), []);

  return (
    <>
      <DevicesSidebar sid={sid} store={devicesStore} api={corvix} activeDeviceId={openId} onOpenDevice={openDeviceView}
        onRemoved={(id) => id === openId && openDeviceView(null)} onOpenAssist={() => setAssistOpen(true)} confirm={confirmByBrowser} />
      {openId !== null &&
        createPortal(
          <div className="device-panel-cover" {...overlayHole}>
            <DevicePanel key={openId} deviceId={openId} sid={sid} store={devicesStore} api={corvix} onClose={close} openDesk={openDesk} tabs={tabs} confirm={confirmByBrowser} />
          </div>,
          document.body,
        )}
      {createPortal(
        <>
          <AssistDialog open={assistOpen} onClose={() => setAssistOpen(false)} sid={sid} deviceId={status?.device_id ?? ''}
            deviceName={status?.name ?? ''} api={corvix} openDesk={openAssistDesk} />
          <AssistRequestDialog request={request} api={corvix} onDone={done} />
        </>,
        document.body,
      )}
    </>
  );
}
