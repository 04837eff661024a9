import { useEffect, useRef, useState } from 'react';
import { corvix } from '../../api';
import { useSessionRestore } from './useSessionRestore';
import { hostWindow } from '../logic/hostWindow';
import { keepWindowGeometry } from '../logic/windowGeometry';
import { useTranslation } from '../../i18n/LanguageProvider';
import { KEYBINDINGS_CHANGED, readOverrides, type KeyActionId } from '../../model/keybindings';
import { defaultShellType } from '../../model/shellTypes';
import { pageStorage, useWorkspace, workspaceStore } from '../../features/workspace';
import { AnnouncementDialog } from '../../features/help';
import { HelpPanel } from '../../features/help';
import { scheduleStartupChecks } from '../../features/help';
import { AppSettings } from '../../features/settings';
import { accountStore, LoginDialog, SyncAccountPanel } from '../../features/account';
import { DevicesArea } from '../../features/devices';
import { FLOAT_STACK_ID, TransferCenter, transferQueue } from '../../features/fileManager';
import { startExpectRulesSync } from '../../features/tabSettings';
import { useFullscreenTab, useOverlayHoleTracker, useRdpFullscreenMode } from '../../features/rdp';
import { CommandPalette } from './CommandPalette';
import { ConfirmDialog } from './ConfirmDialog';
import { layoutStore, setLayout, setSidebarCollapsed, showToast, sidebarAroundFullscreen, useLayout } from '../store/layoutStore';
import { keepsNativeContextMenu, windowKey } from '../logic/pageGuards';
import { PanelViewSlot, PendingViewDialog, TabSettingsSlot } from './PendingViewDialog';
import { TabBar } from './TabBar';
import { focusComposeBar } from '../../features/terminal';
import { togglePause, toggleRecording } from '../../features/terminal';
import { useSessionActivityFeed } from '../../features/terminal';
import { useExpectResponses } from '../../features/terminal';
import { SshAuthPromptModal } from '../../features/terminal';
import { ConnectionBanner } from '../../features/terminal';
import { RecordingReplaySlot } from '../../features/terminal';
import {
  activateTab,
  closeActivePane,
  closeOrDisconnectTab,
  exportConfig,
  importConfig,
  newTabOfKind,
  requestExit,
  runningSessionNames,
  splitTabPanes,
  toastFailure,
} from '../store/tabActions';
import { TerminalArea } from './TerminalArea';
import { TitleBar } from './TitleBar';
import { ToastView } from './ToastView';

const RELOAD_NOTICE_MS = 6000;
const PEEK_EDGE_PX = 6;
const PEEK_CLOSE_MS = 400;
const store = () => workspaceStore.getState();
const activeTab = () => store().tabs.find((tab) => tab.id === store().activeTabId) ?? null;

/** The main window's frame: title bar, sidebar, terminal area, dialogs and window-wide keys. */
export function AppLayout() {
  const { t, language, supportedLanguages, setLanguage } = useTranslation();
  const theme = useWorkspace((state) => state.theme);
  const tabs = useWorkspace((state) => state.tabs);
  const layout = useLayout((state) => state);
  const [version, setVersion] = useState<string | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const peekTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useSessionRestore(workspaceStore, pageStorage);
  // A workspace that comes back with an active tab shows that tab, the one the sidebar marks.
  const loaded = useWorkspace((state) => state.storeLoaded);
  useEffect(() => {
    if (loaded && activeTab()) setLayout({ home: false });
  }, [loaded]);
  useEffect(() => startExpectRulesSync(workspaceStore, corvix), []);
  useEffect(() => void accountStore.getState().init(), []);
  useExpectResponses();
  useSessionActivityFeed();
  useRdpFullscreenMode();
  useOverlayHoleTracker();
  const fullscreenTab = useFullscreenTab();
  const rdpFullscreen = fullscreenTab !== null;
  // A desk tab going fullscreen collapses the side bar; leaving fullscreen puts it back as it was.
  const sidebarBeforeFullscreen = useRef<boolean | null>(null);
  useEffect(() => {
    const tab = workspaceStore.getState().tabs.find((candidate) => candidate.id === fullscreenTab);
    const next = sidebarAroundFullscreen(tab?.shellType === 'desk', layoutStore.getState().sidebarCollapsed, sidebarBeforeFullscreen.current);
    sidebarBeforeFullscreen.current = next.before;
    if (next.set !== null) setSidebarCollapsed(next.set);
  }, [fullscreenTab]);

  useEffect(() => {
    document.documentElement.dataset.theme = theme;
  }, [theme]);

  // Start-up: version, window geometry, notification permission and the service checks.
  useEffect(() => {
    corvix.getAppVersion().then(
      (value) => setVersion(typeof value === 'string' ? value : String(value)),
      (error) => console.warn('[app_version]', error),
    );
    // A browser tab's window is the browser's: nothing to restore there.
    const stopGeometry = hostWindow.ownsWindow ? keepWindowGeometry(pageStorage) : () => undefined;
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      void Notification.requestPermission().catch(() => undefined);
    }
    const cancelChecks = scheduleStartupChecks(corvix, pageStorage);
    return () => {
      stopGeometry();
      cancelChecks();
    };
  }, []);

  // Saves: debounced on tab, active tab, alias and connection changes.
  useEffect(() => {
    const connectedIds = (states: Record<string, string>) =>
      Object.keys(states)
        .filter((id) => states[id] === 'connected')
        .sort()
        .join('\n');
    return workspaceStore.subscribe((now, before) => {
      if (
        now.tabs !== before.tabs ||
        now.activeTabId !== before.activeTabId ||
        now.cmdAliasSettings !== before.cmdAliasSettings ||
        connectedIds(now.terminalStates) !== connectedIds(before.terminalStates)
      ) {
        now.persist();
      }
    });
  }, []);

  // Key bindings, reload suppression and the context menu.
  useEffect(() => {
    let overrides = readOverrides(pageStorage);
    const reread = () => (overrides = readOverrides(pageStorage));
    const run: Partial<Record<KeyActionId, (event: KeyboardEvent) => void>> = {
      commandPalette: () => setLayout({ paletteOpen: true }),
      reopenTab: () => {
        const closed = store().closedTabs[0];
        if (!closed) return;
        store().reopenClosedTab(closed.id);
        setLayout({ home: false });
      },
      recordToggle: () => void toggleRecording(activeTab(), t),
      recordPauseToggle: () => void togglePause(activeTab(), t),
      composeFocus: () => focusComposeBar(),
      toggleSidebar: () => setSidebarCollapsed(!layoutStore.getState().sidebarCollapsed),
      closeTab: () => {
        const id = store().activeTabId;
        if (id) closeOrDisconnectTab(id);
      },
      splitVertical: () => splitTabPanes(store().activeTabId, 'vertical'),
      splitHorizontal: () => splitTabPanes(store().activeTabId, 'horizontal'),
      closePane: () => closeActivePane(store().activeTabId),
      newTab: () => void newTabOfKind(defaultShellType),
    };
    const onKey = (event: KeyboardEvent) => {
      const outcome = windowKey(event, overrides, (action) => run[action] !== undefined);
      if (outcome === 'pass') return;
      event.preventDefault();
      if (typeof outcome === 'object') run[outcome.action]?.(event);
      else if (outcome === 'blockWithNotice') {
        const transfers = transferQueue.activeCount();
        const message = transfers > 0 ? t('app.reloadBlockedTransfer', { count: transfers }) : t('app.reloadBlocked');
        showToast({ type: 'error', message, duration: RELOAD_NOTICE_MS });
      }
    };
    const onContextMenu = (event: MouseEvent) => {
      if (!keepsNativeContextMenu(event.target)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('contextmenu', onContextMenu, true);
    window.addEventListener(KEYBINDINGS_CHANGED, reread);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('contextmenu', onContextMenu, true);
      window.removeEventListener(KEYBINDINGS_CHANGED, reread);
    };
  }, [t]);

  // The close flow (the tray's quit item, or the window's close button where no tray runs) and the tray.
  useEffect(() => {
    const closeFlow = (fromWindow: boolean) =>
      void requestExit({
        persistNow: () => store().persistNow(),
        tabs: () => store().tabs,
        confirmClose: () => corvix.confirmClose(),
        ask: (confirm) => setLayout({ confirm }),
        t,
        runningSessions: fromWindow ? () => runningSessionNames(store().tabs, store().terminalStates) : undefined,
      }).catch(toastFailure);
    const unsubscribes = [
      corvix.onRequestExit(() => closeFlow(false)),
      corvix.onCloseRequest(() => closeFlow(true)),
      corvix.onToTray(() => void store().persistNow()),
    ];
    return () => unsubscribes.forEach((pending) => void pending.then((stop) => stop()).catch(() => undefined));
  }, [t]);

  const changeTheme = (next: string) => {
    store().setTheme(next as typeof theme);
    void store().persistNow();
  };

  // Sidebar peek while collapsed: the left edge opens it, leaving closes it 400 ms later.
  const cancelPeekClose = () => {
    if (peekTimer.current !== null) clearTimeout(peekTimer.current);
    peekTimer.current = null;
  };
  const onBodyMouseMove = (event: React.MouseEvent) => {
    if (!layout.sidebarCollapsed || layout.sidebarPeek || !bodyRef.current) return;
    const offset = event.clientX - bodyRef.current.getBoundingClientRect().left;
    if (offset >= -1 && offset <= PEEK_EDGE_PX) setLayout({ sidebarPeek: true });
  };
  const onSidebarLeave = () => {
    if (!layout.sidebarPeek) return;
    cancelPeekClose();
    peekTimer.current = setTimeout(() => {
      if (!document.querySelector('.tab-bar .context-menu')) setLayout({ sidebarPeek: false });
    }, PEEK_CLOSE_MS);
  };
  useEffect(() => {
    const onEscape = (event: KeyboardEvent) => event.key === 'Escape' && setLayout({ sidebarPeek: false });
    window.addEventListener('keydown', onEscape);
    return () => window.removeEventListener('keydown', onEscape);
  }, []);

  const sidebarClass = layout.sidebarCollapsed ? (layout.sidebarPeek ? 'sidebar peek' : 'sidebar collapsed') : 'sidebar';
  return (
    <div className={rdpFullscreen ? 'app-layout rdp-fs-active' : 'app-layout'} data-loaded={useWorkspace((state) => state.storeLoaded)}>
      <ConnectionBanner />
      <TitleBar version={version} />
      <div className="app-body" ref={bodyRef} onMouseMove={onBodyMouseMove}>
        {layout.sidebarCollapsed && <div className="sidebar-grip" />}
        <aside className={sidebarClass} onMouseLeave={onSidebarLeave} onMouseEnter={cancelPeekClose}>
          <TabBar />
          <DevicesArea onDeskTabOpened={activateTab} />
        </aside>
        <TerminalArea />
      </div>
      {/* The background-task cards dock here, under the panes, so they never cover a pane's buttons. */}
      <div id={FLOAT_STACK_ID} />
      {tabs.length > 0 && <ToastView />}
      <TransferCenter />
      {layout.paletteOpen && <CommandPalette />}
      {layout.settingsOpen && (
        <AppSettings
          language={language}
          supportedLanguages={supportedLanguages}
          theme={theme}
          version={version}
          onLanguageChange={setLanguage}
          onThemeChange={changeTheme}
          onImport={() => void importConfig(t)}
          onExport={() => void exportConfig(t)}
          onClose={() => setLayout({ settingsOpen: false })}
        />
      )}
      {layout.helpOpen && <HelpPanel onClose={() => setLayout({ helpOpen: false })} />}
      {layout.accountView === 'login' && (
        <LoginDialog onSuccess={() => setLayout({ accountView: null })} onCancel={() => setLayout({ accountView: null })} />
      )}
      {layout.accountView === 'sync' && <SyncAccountPanel onClose={() => setLayout({ accountView: null })} />}
      <TabSettingsSlot />
      <PanelViewSlot />
      <PendingViewDialog />
      <AnnouncementDialog />
      <SshAuthPromptModal />
      <RecordingReplaySlot />
      {layout.confirm && (
        <ConfirmDialog
          {...layout.confirm}
          onCancel={() => setLayout({ confirm: null })}
          onConfirm={() => {
            const request = layout.confirm;
            setLayout({ confirm: null });
            request?.onConfirm();
          }}
        />
      )}
    </div>
  );
}
