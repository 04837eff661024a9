import { useCallback, useEffect, useRef, useState } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { pageStorage, useWorkspace, workspaceStore } from '../../workspace';
import { paneActionForEvent, readOverrides } from '../../../model/keybindings';
import {
  launchMode,
  launchTarget,
  MAX_AUTO_RECONNECTS,
  reconnectDelayMs,
} from '../logic/paneRules';
import { hostKeyError, trustedKeyPatch, type HostKeyError } from '../logic/hostKeyTrust';
import { hostKeyServer, startFailureText } from '../logic/hostKeyTexts';
import { HostKeyChangedWarning } from './HostKeyChangedWarning';
import { HostKeyTrustPrompt } from './HostKeyTrustPrompt';
import { PaneSession } from './paneSession';
import { blockingOverlayOpen, isEditable } from './terminalWidget';
import { clearStartFailure, noteStartFailure } from '../store/startFailures';
import { StartFailureNotice } from './StartFailureNotice';
import { SearchBar, type SearchBarHandle } from './SearchBar';
import { useWallpaper } from './useWallpaper';
import { Icon } from '../../../components/Icon';

export interface TerminalPaneProps {
  tab: TabConfig;
  terminalId: string;
  active: boolean;
}

/** The pane's own counters and timers, kept across renders. */
interface PaneState {
  session: PaneSession | null;
  hasConnected: boolean;
  manual: boolean;
  attempts: number;
  retry: ReturnType<typeof setTimeout> | null;
  lastSize: string;
}

export function TerminalPane({ tab, terminalId, active }: TerminalPaneProps) {
  const { t } = useTranslation();
  const container = useRef<HTMLDivElement>(null);
  const search = useRef<SearchBarHandle>(null);
  const pane = useRef<PaneState>({ session: null, hasConnected: false, manual: false, attempts: 0, retry: null, lastSize: '' });
  const latest = useRef({ tab, t, active });
  latest.current = { tab, t, active };
  const [hasWidget, setHasWidget] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  // A refused host key waiting for the user's answer.
  const [refusedKey, setRefusedKey] = useState<{ error: HostKeyError; message: string } | null>(null);
  const ssh = tab.shellType === 'ssh';
  const state = useWorkspace((s) => s.terminalStates[terminalId] ?? 'idle');
  const startVersion = useWorkspace((s) => s.startVersion[terminalId] ?? 0);
  const reconnectVersion = useWorkspace((s) => s.reconnectVersion[terminalId] ?? 0);
  const disconnectVersion = useWorkspace((s) => s.disconnectVersion[terminalId] ?? 0);
  const store = workspaceStore.getState;

  const cancelRetry = useCallback(() => {
    if (pane.current.retry !== null) clearTimeout(pane.current.retry);
    pane.current.retry = null;
  }, []);

  const scheduleReconnect = useCallback(() => {
    const p = pane.current;
    const n = (p.attempts += 1);
    const { t: tr } = latest.current;
    if (n > MAX_AUTO_RECONNECTS) {
      p.session?.widget.writeLine(31, tr('terminal.sshAutoReconnectStopped'));
      return;
    }
    if (p.retry !== null) return;
    const delay = reconnectDelayMs(n);
    p.session?.widget.writeLine(33, tr('terminal.sshAutoReconnect', { attempt: n, delay: Math.round(delay / 1000) }));
    p.retry = setTimeout(() => {
      p.retry = null;
      store().triggerReconnect(terminalId);
    }, delay);
  }, [store, terminalId]);

  const disposeSession = useCallback(() => {
    pane.current.session?.dispose();
    pane.current.session = null;
    pane.current.lastSize = '';
    setHasWidget(false);
    setSearchOpen(false);
  }, []);

  /** The failed start's reason on the launch overlay and in the widget. */
  const showStartFailure = useCallback(
    (message: string) => {
      noteStartFailure(terminalId, startFailureText(latest.current.t, latest.current.tab, message));
      pane.current.session?.writeStartFailure(message);
    },
    [terminalId],
  );

  /** Saves the trusted key in its own field (or hop position) and reconnects. */
  const trustKey = useCallback(
    (error: HostKeyError) => {
      const current = latest.current.tab;
      store().updateTab(current.id, trustedKeyPatch(current, error));
      store().persist();
      setTimeout(() => store().triggerReconnect(terminalId), 0);
    },
    [store, terminalId],
  );

  const start = useCallback(async () => {
    const element = container.current;
    const p = pane.current;
    if (!element || p.session || element.offsetParent === null) return;
    let session: PaneSession | null = null;
    try {
      session = new PaneSession(
        {
          terminalId,
          tab: () => latest.current.tab,
          t: () => latest.current.t,
          confirm: async (message) => window.confirm(message),
          onExit: () => {
            store().setTerminalState(terminalId, 'disconnected');
            session?.widget.term.write(latest.current.t('terminal.processExited'));
            if (latest.current.tab.shellType === 'ssh' && p.hasConnected && !p.manual) scheduleReconnect();
          },
          onState: (value) => {
            if (value !== 'idle' && value !== 'connecting' && value !== 'connected' && value !== 'disconnected') return;
            store().setTerminalState(terminalId, value);
            if (value === 'connected') {
              p.hasConnected = true;
              p.attempts = 0;
              cancelRetry();
            } else if (value === 'disconnected' && latest.current.tab.shellType === 'ssh' && p.hasConnected && !p.manual && p.retry === null) {
              scheduleReconnect();
            }
          },
          onCreateFailed: (message) => {
            store().setTerminalState(terminalId, 'disconnected');
            if (!trustHostKey(message)) showStartFailure(message);
          },
        },
        element,
      );
      p.session = session;
      clearStartFailure(terminalId);
      setHasWidget(true);
      p.manual = false;
      store().setTerminalState(terminalId, latest.current.tab.shellType === 'ssh' ? 'connecting' : 'idle');
      await session.connect();
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      session?.widget.term.write(`\r\n\x1b[31m[init failed] ${message}\x1b[0m\r\n`);
      console.error('[TerminalPane] initTerminal failed:', error);
    }

    function trustHostKey(message: string): boolean {
      const found = latest.current.tab.shellType === 'ssh' ? hostKeyError(message) : null;
      if (!found) return false;
      setRefusedKey({ error: found, message });
      return true;
    }
  }, [cancelRetry, scheduleReconnect, showStartFailure, store, terminalId]);

  const startSoon = useCallback(
    (delay: number) => {
      if (latest.current.tab.shellType === 'ssh') store().setTerminalState(terminalId, 'connecting');
      if (delay === 0) void start();
      else setTimeout(() => void start(), delay);
    },
    [start, store, terminalId],
  );

  // A forward of the tab that could not be set up is told in the pane.
  useEffect(() => {
    const unsubscribe = corvix.onSshForwardProblem((problem) => {
      if (problem.tabId !== terminalId) return;
      const text = latest.current.t('terminal.sshForwardProblem', { message: problem.message });
      pane.current.session?.widget.writeLine(problem.level === 'error' ? 31 : 33, text);
    });
    return () => void unsubscribe.then((stop) => stop());
  }, [terminalId]);

  // Start counter: restart (destroying the old session) or first start.
  const seenStart = useRef(0);
  useEffect(() => {
    const first = seenStart.current === 0;
    seenStart.current = Math.max(1, startVersion);
    if (startVersion <= 0) return;
    // A pane shown again after its session started does not start a second one.
    const current = store().terminalStates[terminalId];
    if (first && (current === 'connected' || current === 'connecting')) return;
    const restoring = store().sessionsAwaitingRestore.includes(terminalId);
    if (!latest.current.active && !restoring) return;
    if (pane.current.session) {
      disposeSession();
      void corvix.destroyTerminal(terminalId).catch(() => undefined).finally(() => startSoon(50));
    } else startSoon(0);
  }, [startVersion]); // eslint-disable-line react-hooks/exhaustive-deps

  // Reconnect counter: a new session without destroying the old one. A pane
  // behind another tab reconnects too (its slot keeps its size while hidden).
  useRaisedCounter(reconnectVersion, () => {
    pane.current.manual = false;
    disposeSession();
    store().setTerminalState(terminalId, 'disconnected');
    startSoon(50);
  });

  // Disconnect counter.
  useRaisedCounter(disconnectVersion, () => {
    const p = pane.current;
    p.manual = true;
    p.hasConnected = false;
    p.attempts = 0;
    cancelRetry();
    disposeSession();
    void corvix.destroyTerminal(terminalId).catch(() => undefined);
    store().setTerminalState(terminalId, 'disconnected');
  });

  // First showing and removal of the pane.
  useEffect(() => {
    const p = pane.current;
    if (!p.session && !(terminalId in store().terminalStates)) store().setTerminalState(terminalId, 'idle');
    return () => {
      cancelRetry();
      p.session?.dispose();
      p.session = null;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const reconnectKey = useCallback(() => {
    const p = pane.current;
    if (!p.session) return;
    p.manual = true;
    p.hasConnected = false;
    p.attempts = 0;
    cancelRetry();
    disposeSession();
    void corvix.destroyTerminal(terminalId).then(() => {
      store().setTerminalState(terminalId, 'disconnected');
      startSoon(100);
    }, () => undefined);
  }, [cancelRetry, disposeSession, startSoon, store, terminalId]);

  // Fitting and resizing while active.
  useEffect(() => {
    if (!active || !hasWidget) {
      pane.current.lastSize = '';
      return;
    }
    let frame = 0;
    const fitNow = () => {
      const session = pane.current.session;
      if (!session) return;
      session.widget.refit();
      const size = session.widget.proposedSize();
      if (!size) return;
      const key = `${size.cols}x${size.rows}`;
      if (key === pane.current.lastSize) return;
      pane.current.lastSize = key;
      session.resize(size.cols, size.rows);
    };
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        fitNow();
      });
    };
    const observer = new ResizeObserver(schedule);
    if (container.current) observer.observe(container.current);
    window.addEventListener('resize', schedule);
    const later = setTimeout(fitNow, 120);
    schedule();
    pane.current.session?.widget.focus();
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      clearTimeout(later);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [active, hasWidget, terminalId]);

  // Window-level keys of the active pane.
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (blockingOverlayOpen()) return;
      const target = event.target instanceof Element ? event.target : null;
      const inTerminal = Boolean(target?.closest('.terminal-pane'));
      const inField = !inTerminal && isEditable(target);
      if (event.key === 'Escape' && searchOpen && !inField) {
        search.current?.close();
        return;
      }
      if (inField) return;
      const action = paneActionForEvent(event, readOverrides(pageStorage));
      if (action) {
        event.preventDefault();
        event.stopPropagation();
        if (action === 'reconnect') reconnectKey();
        else if (action === 'jumpPrev' || action === 'jumpNext') pane.current.session?.widget.jump(action === 'jumpPrev' ? 'prev' : 'next');
        else if (action === 'search') setSearchOpen(true);
        else if (!searchOpen) setSearchOpen(true);
        else search.current?.find(action === 'searchNext' ? 'next' : 'prev');
        return;
      }
      const mode = launchMode(pane.current.session !== null, latest.current.tab.shellType === 'ssh', store().terminalStates[terminalId] ?? 'idle');
      const plain = !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
      if (event.key === 'Enter' && plain && (mode === 'standby' || mode === 'reconnect')) {
        if (target?.closest('.launch-overlay button, button, a')) return;
        event.preventDefault();
        store().triggerStart(terminalId);
      }
    };
    const onFocus = () => pane.current.session?.widget.focus();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('focus', onFocus);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('focus', onFocus);
    };
  }, [active, reconnectKey, searchOpen, store, terminalId]);

  const wallpaper = useWallpaper();
  const mode = launchMode(hasWidget, ssh, state);
  const armed = mode === 'standby' || mode === 'reconnect';
  const launch = () => store().triggerStart(terminalId);

  return (
    <div
      className="terminal-pane"
      data-terminal-id={terminalId}
      data-active={active}
      data-state={state}
      style={wallpaper ? { backgroundImage: `url("${wallpaper}")`, backgroundSize: 'cover', backgroundPosition: 'center', backgroundRepeat: 'no-repeat' } : undefined}
      onMouseDown={() => pane.current.session?.widget.focus()}
    >
      <div className="terminal-widget" ref={container} />
      {searchOpen && pane.current.session && (
        <SearchBar
          ref={search}
          widget={pane.current.session.widget}
          onClose={() => {
            setSearchOpen(false);
            pane.current.session?.widget.term.clearSelection();
            pane.current.session?.widget.focus(true);
          }}
        />
      )}
      {refusedKey && <HostKeyQuestion refused={refusedKey} tab={tab} onAnswer={(trusted) => {
        setRefusedKey(null);
        if (trusted) trustKey(refusedKey.error);
        else showStartFailure(refusedKey.message);
      }} />}
      {mode !== 'hidden' && (
        <LaunchOverlay
          tab={tab}
          mode={mode}
          onLaunch={armed ? launch : undefined}
        >
          <StartFailureNotice terminalId={terminalId} connection={ssh} />
        </LaunchOverlay>
      )}
    </div>
  );
}

/** The trust dialog of a refused host key: the stronger warning for a changed one. */
function HostKeyQuestion({ refused, tab, onAnswer }: { refused: { error: HostKeyError; message: string }; tab: TabConfig; onAnswer(trusted: boolean): void }) {
  const { t } = useTranslation();
  const server = hostKeyServer(t, tab, refused.error, refused.message);
  const answers = { onRefuse: () => onAnswer(false), onTrust: () => onAnswer(true) };
  return refused.error.changed
    ? <HostKeyChangedWarning error={refused.error} server={server} {...answers} />
    : <HostKeyTrustPrompt server={server} fingerprint={refused.error.fingerprint} {...answers} />;
}

/** Runs the handler when the counter rises after the pane was shown, not for its value at mount. */
function useRaisedCounter(counter: number, handler: () => void): void {
  const seen = useRef(counter);
  const latestHandler = useRef(handler);
  latestHandler.current = handler;
  useEffect(() => {
    if (counter === seen.current) return;
    seen.current = counter;
    if (counter > 0) latestHandler.current();
  }, [counter]);
}

function LaunchOverlay({
  tab,
  mode,
  onLaunch,
  children,
}: {
  tab: TabConfig;
  mode: 'connecting' | 'standby' | 'reconnect';
  onLaunch?: () => void;
  children?: React.ReactNode;
}) {
  const { t } = useTranslation();
  const ssh = tab.shellType === 'ssh';
  const kind = ssh ? 'SSH' : (tab.shellType ?? '').toUpperCase();
  const chips: string[] = [kind];
  if (ssh) {
    if (tab.sshPort) chips.push(`:${tab.sshPort}`);
    const method = tab.sshAuthMethod === 'key' ? 'authKey' : tab.sshAuthMethod === 'keyboard' ? 'authKeyboard' : 'authPassword';
    chips.push(t(`terminal.${method}`));
    if (tab.sshJumpHost) chips.push(t('terminal.jumpVia', { host: tab.sshJumpHost }));
  } else if (tab.shellType === 'wsl' && tab.wslDistro) chips.push(tab.wslDistro);
  else if ((tab.shellType === 'ftp' || tab.shellType === 'ftps') && tab.ftpHost) chips.push(tab.ftpHost);
  const stateLine =
    mode === 'connecting' ? t('terminal.sshConnecting') : mode === 'reconnect' ? t('terminal.sshDoubleClickReconnect') : t('terminal.launchReady');
  const target = launchTarget(tab) ?? t('terminal.noTarget');
  const keyStart = (event: React.KeyboardEvent) => {
    if (!onLaunch || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    event.stopPropagation();
    onLaunch();
  };
  return (
    <div
      className={`launch-overlay launch-${mode}`}
      role={onLaunch ? 'button' : undefined}
      tabIndex={onLaunch ? 0 : undefined}
      onClick={onLaunch}
      onDoubleClick={onLaunch}
      onKeyDown={keyStart}
    >
      <div className="launch-glyph">{mode === 'connecting' ? <span className="launch-spinner" /> : <Icon name={ssh ? 'link' : 'prompt'} />}</div>
      <div className="launch-state">{stateLine}</div>
      <div className="launch-target">{target}</div>
      {children}
      <div className="launch-chips">
        {chips.map((chip) => (
          <span key={chip} className="launch-chip">
            {chip}
          </span>
        ))}
      </div>
      {onLaunch && (
        <>
          <button
            type="button"
            className="launch-button"
            onClick={(event) => {
              event.stopPropagation();
              onLaunch();
            }}
          >
            {t(mode === 'reconnect' ? 'terminal.reconnectButton' : 'terminal.startButton')} <kbd>
              <Icon name="enter" />
            </kbd>
          </button>
          <div className="launch-hint">{t(mode === 'reconnect' ? 'terminal.launchHintReconnect' : 'terminal.launchHintIdle')}</div>
        </>
      )}
    </div>
  );
}
