import { useEffect, useRef, useState } from 'react';
import { corvix, EVENT_NAMES } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { Icon } from '../../../components/Icon';
import type { TabConfig } from '../../../model/types';
import { accountStore } from '../../account';
import { useDevices } from '../../devices';
import { paneBounds, startOverlayHoleTracker, watchDisplayScale } from '../../rdp';
import { useWorkspace, workspaceStore } from '../../workspace';
import { setPlainPicture } from '../store/plainPicture';
import {
  createDeskPaneSession,
  deskPhoneActions,
  idleDeskView,
  sessionFingerprint,
  type DeskTarget,
  type DeskView,
} from '../logic/deskPaneSession';
import './desk.css';

export interface DeskPaneProps {
  tab: TabConfig;
  /** The tab is the one shown in the terminal area. */
  active: boolean;
  isFullscreen?: boolean;
  onExitFullscreen?: () => void;
}

/** The catalogue key of each way a session ends. */
/** How long the pane says that a typed character could not be sent. */
const KEY_NOTICE_MS = 10_000;

const END_KEYS: Record<string, string> = {
  stoppedByPeer: 'desk.endStoppedByPeer',
  peerTimeLimit: 'desk.endPeerTimeLimit',
  peerHostEnded: 'desk.endPeerHostEnded',
  peerStopped: 'desk.endPeerStopped',
  relayUnreachable: 'desk.endRelayUnreachable',
  peerGone: 'desk.endPeerGone',
  peerDesktopGone: 'desk.endPeerDesktopGone',
  refused: 'desk.endRefused',
  noPicture: 'desk.endNoPicture',
  viewerGone: 'desk.endViewerGone',
  noFirstPicture: 'desk.endNoFirstPicture',
  nothingCame: 'desk.endNothingCame',
};

function targetOf(tab: TabConfig): DeskTarget {
  return {
    deviceId: tab.deskDeviceId ?? '',
    room: tab.deskRoom ?? '',
    relay: tab.deskRelay ?? '',
    relayWss: tab.deskRelayWss ?? '',
    token: tab.deskToken ?? '',
    title: tab.name ?? '',
    quality: tab.deskQuality,
    qcap: (tab as { deskQCap?: number }).deskQCap,
  };
}

/** A desk tab: the area the viewer window covers, and a status card while it shows no picture. */
export function DeskPane({ tab, active, isFullscreen = false, onExitFullscreen }: DeskPaneProps) {
  const { t } = useTranslation();
  const area = useRef<HTMLDivElement>(null);
  const latest = useRef({ tab, t, active });
  latest.current = { tab, t, active };
  const [view, setView] = useState<DeskView>(idleDeskView);
  const [keyNoticeShown, setKeyNoticeShown] = useState(false);
  const [phoneBarOpen, setPhoneBarOpen] = useState(true);
  const platform = useDevices((s) => s.devices.find((device) => device.id === (tab.deskDeviceId ?? '').trim())?.platform);
  const phone = (platform ?? '').toLowerCase() === 'android';
  const startVersion = useWorkspace((s) => s.startVersion[tab.id] ?? 0);
  const reconnectVersion = useWorkspace((s) => s.reconnectVersion[tab.id] ?? 0);
  const disconnectVersion = useWorkspace((s) => s.disconnectVersion[tab.id] ?? 0);
  const fingerprint = sessionFingerprint(targetOf(tab));

  const session = useRef<ReturnType<typeof createDeskPaneSession> | null>(null);
  session.current ??= createDeskPaneSession({
    api: corvix,
    active,
    // The store's record: a re-issued ticket is there before the next render.
    target: () => targetOf(workspaceStore.getState().tabs.find((candidate) => candidate.id === tab.id) ?? latest.current.tab),
    measure: () => (area.current ? paneBounds(area.current.getBoundingClientRect(), window.devicePixelRatio) : null),
    texts: () => ({
      unsupported: latest.current.t('desk.unsupported'),
      noRoom: latest.current.t('desk.noRoom'),
      noArea: latest.current.t('desk.noArea'),
      connectFailed: latest.current.t('desk.connectFailed'),
      ended: (reason) => latest.current.t(END_KEYS[reason] ?? 'desk.endUnknown'),
    }),
    onChange: (next) => {
      setView(next);
      // A picture that stands still is not shown as a live session.
      const state = next.status === 'error' ? 'idle' : next.status === 'connected' && next.interrupted ? 'connecting' : next.status;
      workspaceStore.getState().setTerminalState(tab.id, state);
      setPlainPicture(tab.id, next.unencrypted);
    },
    sessionId: () => accountStore.getState().sessionId,
    updateTab: (fields) => workspaceStore.getState().updateTab(tab.id, fields),
  });
  const desk = session.current;
  const busy = () => desk.view.status === 'connected' || desk.view.status === 'connecting';

  useEffect(() => {
    const element = area.current;
    const sizes = new ResizeObserver(() => desk.requestBounds());
    if (element) sizes.observe(element);
    const onResize = () => desk.requestBounds();
    window.addEventListener('resize', onResize);
    const stopScale = watchDisplayScale(window, () => desk.requestBounds());
    return () => {
      sizes.disconnect();
      window.removeEventListener('resize', onResize);
      stopScale();
      desk.dispose();
    };
  }, [desk]);
  // A closed tab leaves no mark behind.
  useEffect(() => () => setPlainPicture(tab.id, false), [tab.id]);

  // A character the viewer could not send is said for a while, once a session.
  useEffect(() => {
    if (!view.unsendableKey) return;
    setKeyNoticeShown(true);
    const timer = setTimeout(() => setKeyNoticeShown(false), KEY_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [view.unsendableKey]);

  useEffect(() => desk.setActive(active), [active, desk]);
  useEffect(() => desk.setFullscreen(isFullscreen), [isFullscreen, view.status, desk]);
  useEffect(() => desk.layoutChanged(), [view.status, isFullscreen, desk]);

  // Esc in the page, or in the viewer window (desk:exit-fullscreen), leaves fullscreen.
  useEffect(() => {
    if (!isFullscreen || !onExitFullscreen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      onExitFullscreen();
    };
    window.addEventListener('keydown', onKey, true);
    const stop = corvix.subscribe(EVENT_NAMES.DESK_EXIT_FULLSCREEN, () => onExitFullscreen());
    return () => {
      window.removeEventListener('keydown', onKey, true);
      void stop.then((unsubscribe) => unsubscribe()).catch(() => undefined);
    };
  }, [isFullscreen, onExitFullscreen]);

  // Holes for the page's overlays while the tab is shown and connected.
  useEffect(() => {
    if (!active || view.status !== 'connected') return;
    return startOverlayHoleTracker(tab.id, (_tabId, holes) => desk.sendHoles(holes));
  }, [active, view.status, tab.id, desk]);

  const seenStart = useRef(0);
  useEffect(() => {
    if (!active || startVersion <= 0 || startVersion === seenStart.current) return;
    seenStart.current = startVersion;
    if (!busy()) void desk.open();
  }, [startVersion, active]); // eslint-disable-line react-hooks/exhaustive-deps
  const seenCounters = useRef({ reconnectVersion: 0, disconnectVersion });
  useEffect(() => {
    if (reconnectVersion === seenCounters.current.reconnectVersion) return;
    seenCounters.current.reconnectVersion = reconnectVersion;
    void desk.reconnect();
  }, [reconnectVersion, desk]);
  useEffect(() => {
    if (disconnectVersion === seenCounters.current.disconnectVersion) return;
    seenCounters.current.disconnectVersion = disconnectVersion;
    desk.disconnect();
  }, [disconnectVersion, desk]);
  useEffect(() => {
    if (busy() && fingerprint !== desk.openedFingerprint) void desk.open();
  }, [fingerprint]); // eslint-disable-line react-hooks/exhaustive-deps

  const waiting = view.status === 'connected' && view.frame === 'waiting';
  const connecting = view.status === 'connecting' || waiting;
  const showCard = view.status !== 'connected' || waiting;
  const stale = !tab.deskToken?.trim() || !tab.deskRoom?.trim();
  const state = view.status === 'connected' ? 'connecting' : view.status;
  const badge = { idle: 'desk.stIdle', connecting: 'desk.stConnecting', error: 'desk.stError', disconnected: 'desk.stOff' }[state];
  const ended = view.status === 'disconnected' && view.error !== '';
  const title = ended
    ? 'desk.sessionEnded'
    : waiting
      ? 'desk.waitingTitle'
      : { idle: 'desk.idleTitle', connecting: 'desk.connecting', error: 'desk.connectFailed', disconnected: 'desk.disconnected' }[state];

  return (
    <div className="rdp-pane-layout">
      <div className="rdp-pane desk-pane" ref={area} data-desk-status={view.status} data-desk-frame={view.frame}>
        {showCard && (
          <div className={`rdp-state-card${view.status === 'error' ? ' is-error' : ''}${connecting ? ' is-connecting' : ''}`}>
            <span className="rdp-state-badge">
              <span className="dot" />
              {t(badge)}
            </span>
            {connecting ? <span className="rdp-spinner" /> : <span className="rdp-state-icon" aria-hidden="true"><Icon name="desk" /></span>}
            <h3>{t(title)}</h3>
            {waiting && <p className="desk-wait-hint">{t('desk.waitFirstFrame')}</p>}
            {view.status === 'idle' && <p>{t('desk.idleHint')}</p>}
            {view.status === 'error' && <div className="rdp-error-box">{view.error}</div>}
            {ended && <p className="desk-end-reason">{view.error}</p>}
            {!connecting && view.status !== 'connected' && (
              <>
                {view.gate && (
                  <input
                    className="rdp-gate-input"
                    type="password"
                    autoComplete="off"
                    autoFocus
                    placeholder={t('desk.gatePlaceholder')}
                    value={view.password}
                    onChange={(event) => desk.setPassword(event.target.value)}
                    onKeyDown={(event) => {
                      if (event.key !== 'Enter') return;
                      event.preventDefault();
                      void desk.reconnect();
                    }}
                  />
                )}
                <button type="button" className="btn btn-primary rdp-retry-btn" disabled={view.reissuing} onClick={() => void desk.reconnect()}>
                  {view.reissuing ? t('desk.reissuing') : t('desk.reconnect')}
                </button>
              </>
            )}
            {!busy() && stale && <p>{t('desk.staleHint')}</p>}
          </div>
        )}
        {view.status === 'connected' && view.unencrypted && (
          // Over the viewer window, which leaves a hole for it, also in fullscreen.
          <div className="desk-plain-notice" role="status" title={t('desk.plainPictureHint')} data-shell-overlay="">
            <Icon name="warning" />
            <span>{t('desk.plainPictureNotice')}</span>
          </div>
        )}
        {view.status === 'connected' && view.unsendableKey && keyNoticeShown && (
          <div className="desk-key-notice" role="status" data-shell-overlay="">
            <Icon name="warning" />
            <span>{t('desk.unsendableKeyNotice', { key: view.unsendableKey })}</span>
          </div>
        )}
        {view.status === 'connected' && view.frame === 'live' && view.interrupted && (
          // The last picture stands still under it; the viewer window leaves a hole for it.
          <div className="desk-interrupted-notice" role="status" data-shell-overlay="">
            <Icon name="warning" />
            <span>{t('desk.pictureInterrupted')}</span>
          </div>
        )}
        {view.status === 'connected' && phone && (
          <div className={`desk-phone-bar${phoneBarOpen ? '' : ' is-collapsed'}`} data-shell-overlay="">
            <button
              type="button"
              className="desk-phone-bar-toggle"
              title={t('desk.phoneBarTitle')}
              aria-expanded={phoneBarOpen}
              onClick={() => setPhoneBarOpen(!phoneBarOpen)}
            >
              <Icon name={phoneBarOpen ? 'caretDown' : 'home'} />
              <span>{t('desk.phoneBarToggle')}</span>
            </button>
            {phoneBarOpen &&
              deskPhoneActions.map(({ action, key, icon }) => (
                <button key={action} type="button" className="desk-phone-bar-btn" title={t(key)} data-action={action} onClick={() => desk.phoneAction(action)}>
                  <Icon name={icon} />
                  <span>{t(key)}</span>
                </button>
              ))}
          </div>
        )}
      </div>
    </div>
  );
}
