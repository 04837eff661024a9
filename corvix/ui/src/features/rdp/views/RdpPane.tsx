import './rdp.css';
import { useEffect, useRef, useState } from 'react';
import { corvix, windowFacilities } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { useWorkspace, workspaceStore } from '../../workspace';
import { attachKeyboardHandoff } from '../logic/keyboardHandoff';
import { watchDisplayScale } from '../logic/overlayHoles';
import { paneBounds } from '../logic/paneBounds';
import { createRdpPaneSession, type RdpPaneSession, type RdpPaneState } from '../logic/rdpPaneSession';
import { DEFAULT_RDP_PORT, settingsSignature } from '../logic/rdpTarget';
import { enterRdpFullscreen, exitRdpFullscreen, rdpFullscreen, useFullscreenTab } from '../store/rdpFullscreen';
import { useTunnelError } from '../store/tunnelErrors';
import { RdpStateCard } from './RdpStateCard';

/** A connect that waits for the fullscreen mode expires after this long. */
const CONNECT_AFTER_FULLSCREEN_MS = 5000;
const CONNECT_IN_FULLSCREEN_DELAY_MS = 250;

export interface RdpPaneProps {
  tab: TabConfig;
  /** The tab is the one shown in the terminal area. */
  active: boolean;
}

/** An RDP tab: the area the embedded client window covers, and a state card while none shows. */
export function RdpPane({ tab, active }: RdpPaneProps) {
  const { t } = useTranslation();
  const area = useRef<HTMLDivElement>(null);
  const latest = useRef({ tab, t, active });
  latest.current = { tab, t, active };
  const [view, setView] = useState<{ state: RdpPaneState; message: string }>({ state: 'idle', message: '' });
  const fullscreen = useFullscreenTab() === tab.id;
  const tunnelError = useTunnelError(tab.rdpPort || DEFAULT_RDP_PORT);
  const startVersion = useWorkspace((s) => s.startVersion[tab.id] ?? 0);
  const reconnectVersion = useWorkspace((s) => s.reconnectVersion[tab.id] ?? 0);
  const disconnectVersion = useWorkspace((s) => s.disconnectVersion[tab.id] ?? 0);
  const signature = settingsSignature(tab);
  const startedWith = useRef(signature);
  const connectAfterFullscreen = useRef(0);

  const session = useRef<RdpPaneSession | null>(null);
  session.current ??= createRdpPaneSession({
    tabId: tab.id,
    api: corvix,
    active,
    config: () => latest.current.tab,
    measure: () => (area.current ? paneBounds(area.current.getBoundingClientRect(), window.devicePixelRatio) : null),
    focusMainWindow: () => windowFacilities.focusWindow(),
    texts: () => ({
      noHost: latest.current.t('rdp.noHost'),
      noArea: latest.current.t('rdp.noArea'),
      connectFailed: latest.current.t('rdp.connectFailed'),
    }),
    onChange: (state, message) => {
      setView({ state, message });
      workspaceStore.getState().setTerminalState(tab.id, state === 'error' ? 'idle' : state);
    },
  });
  const rdp = session.current;
  const busy = () => rdp.state === 'connected' || rdp.state === 'connecting';
  const connect = () => {
    startedWith.current = settingsSignature(latest.current.tab);
    void rdp.connect();
  };

  // Listeners for the pane's whole life; closing the tab stops the client.
  useEffect(() => {
    if (!(tab.id in workspaceStore.getState().terminalStates)) workspaceStore.getState().setTerminalState(tab.id, 'idle');
    const element = area.current;
    const sizes = new ResizeObserver(() => rdp.requestBounds());
    if (element) sizes.observe(element);
    const onResize = () => rdp.requestBounds();
    window.addEventListener('resize', onResize);
    const stopScale = watchDisplayScale(window, () => rdp.scaleChanged());
    const stopKeys = attachKeyboardHandoff(tab.id, corvix, () => rdp.state === 'connected' && latest.current.active);
    const exitListener = corvix.onRdpExit((tabId: string) => tabId === tab.id && rdp.exited());
    return () => {
      sizes.disconnect();
      window.removeEventListener('resize', onResize);
      stopScale();
      stopKeys();
      void exitListener.then((stop) => stop()).catch(() => undefined);
      rdp.dispose();
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => rdp.setActive(active), [active, rdp]);

  // Mounting and each fullscreen switch; a connect that waited for fullscreen goes ahead.
  useEffect(() => {
    rdp.layoutChanged();
    if (!fullscreen || Date.now() - connectAfterFullscreen.current > CONNECT_AFTER_FULLSCREEN_MS) return;
    connectAfterFullscreen.current = 0;
    const timer = setTimeout(() => busy() || connect(), CONNECT_IN_FULLSCREEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [fullscreen]); // eslint-disable-line react-hooks/exhaustive-deps

  // Escape leaves fullscreen, whichever element has the keys.
  useEffect(() => {
    if (!fullscreen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      void exitRdpFullscreen();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [fullscreen]);

  // The store's start request, acted on once per value while the tab is shown.
  const seenStart = useRef(0);
  useEffect(() => {
    if (!active || startVersion <= 0 || startVersion === seenStart.current) return;
    seenStart.current = startVersion;
    if (!busy()) connect();
  }, [startVersion, active]); // eslint-disable-line react-hooks/exhaustive-deps

  const seenCounters = useRef({ reconnectVersion, disconnectVersion });
  useEffect(() => {
    if (reconnectVersion === seenCounters.current.reconnectVersion) return;
    seenCounters.current.reconnectVersion = reconnectVersion;
    connect();
  }, [reconnectVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (disconnectVersion === seenCounters.current.disconnectVersion) return;
    seenCounters.current.disconnectVersion = disconnectVersion;
    rdp.disconnect();
  }, [disconnectVersion, rdp]);

  // Changed connection settings reconnect a running session.
  useEffect(() => {
    if (signature !== startedWith.current && busy()) connect();
  }, [signature]); // eslint-disable-line react-hooks/exhaustive-deps

  const onConnect = () => {
    if (fullscreen) return connect();
    connectAfterFullscreen.current = Date.now();
    // Where fullscreen cannot be entered, the connect goes ahead in the window.
    void enterRdpFullscreen(tab.id).then(() => {
      if (rdpFullscreen().fullscreenTab === tab.id) return;
      connectAfterFullscreen.current = 0;
      if (!busy()) connect();
    });
  };

  return (
    <div className={fullscreen ? 'rdp-pane-layout fullscreen' : 'rdp-pane-layout'} data-tab-id={tab.id}>
      <div className="rdp-pane" ref={area} data-state={view.state}>
        {view.state !== 'connected' && (
          <RdpStateCard tab={tab} state={view.state} message={view.message} tunnelError={tunnelError} onConnect={onConnect} />
        )}
      </div>
    </div>
  );
}
