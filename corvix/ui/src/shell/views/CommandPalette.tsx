import { useEffect, useMemo, useRef, useState } from 'react';
import { corvix } from '../../api';
import { useTranslation } from '../../i18n/LanguageProvider';
import { chordLabel, effectiveChord, readOverrides, type KeyActionId } from '../../model/keybindings';
import { LOCAL_SHELL_TYPES, offeredShellTypes } from '../../model/shellTypes';
import type { ShellType } from '../../model/types';
import { pageStorage, useWorkspace, workspaceStore } from '../../features/workspace';
import { useAccount } from '../../features/account';
import { readSnippets } from '../../features/settings';
import { setLayout, setSidebarCollapsed } from '../store/layoutStore';
import { filterEntries, nextTheme, type PaletteEntry } from '../logic/paletteFilter';
import { PanelCloseButton } from '../../components/PanelCloseButton';
import { focusComposeBar, isComposeBarVisible, toggleComposeBar } from '../../features/terminal';
import { openReplay, recordingStore, refreshRecording, togglePause, toggleRecording } from '../../features/terminal';
import { openOwnDeviceView } from '../../features/devices';
import { useStore } from 'zustand';
import { closeActivePane, isTerminalKind, newTabOfKind, splitTabPanes, toastFailure } from '../store/tabActions';
import { overlayHole } from '../../components/overlayHole';
import { useEscapeClose } from '../../components/escapeClose';

const NEW_TAB_ENTRY: Partial<Record<ShellType, { title: string; subtitle?: string }>> = {
  cmd: { title: 'commandPalette.newCmd' },
  bash: { title: 'commandPalette.newBash' },
  zsh: { title: 'commandPalette.newZsh' },
  powershell: { title: 'commandPalette.newPowerShell' },
  wsl: { title: 'commandPalette.newWsl' },
  rdp: { title: 'commandPalette.newRdp', subtitle: 'commandPalette.newRdpSubtitle' },
  ssh: { title: 'commandPalette.newSsh', subtitle: 'commandPalette.newSshSubtitle' },
  ftp: { title: 'commandPalette.newFtp', subtitle: 'commandPalette.newFtpSubtitle' },
  ftps: { title: 'commandPalette.newFtps', subtitle: 'commandPalette.newFtpsSubtitle' },
};

/** The default local kind first, then rdp, the other local kinds and the remote ones. */
function newTabKinds(): ShellType[] {
  const local = offeredShellTypes.filter((kind) => LOCAL_SHELL_TYPES.includes(kind));
  const remote = offeredShellTypes.filter((kind) => !LOCAL_SHELL_TYPES.includes(kind) && kind !== 'rdp');
  const rdp = offeredShellTypes.includes('rdp') ? (['rdp'] as ShellType[]) : [];
  return [...local.slice(0, 1), ...rdp, ...local.slice(1), ...remote];
}

const DEVICE_KEYWORDS = ['device', 'devices', 'remote', '设备', '设备列表', '远程', '远程控制'];

export function CommandPalette() {
  const { t, effectiveLanguage, setLanguage } = useTranslation();
  const tabs = useWorkspace((state) => state.tabs);
  const activeTabId = useWorkspace((state) => state.activeTabId);
  const theme = useWorkspace((state) => state.theme);
  const aliasesOn = useWorkspace((state) => state.cmdAliasSettings.enabled);
  const signedIn = useAccount((state) => state.isLoggedIn);
  const sessionId = useAccount((state) => state.sessionId);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const recStatus = useStore(recordingStore, (state) => state.status);
  const lastRecording = useStore(recordingStore, (state) => state.lastPath);
  const [composeShown] = useState(isComposeBarVisible);
  const input = useRef<HTMLInputElement>(null);
  const activeTab = tabs.find((tab) => tab.id === activeTabId);

  useEffect(() => {
    input.current?.focus();
  }, []);
  // The shared recording state, read afresh for the active tab.
  useEffect(() => {
    void refreshRecording(workspaceStore.getState().tabs.find((tab) => tab.id === activeTabId) ?? null);
  }, [activeTabId]);

  const close = () => setLayout({ paletteOpen: false });
  useEscapeClose(close);

  const entries = useMemo<PaletteEntry[]>(() => {
    const overrides = readOverrides(pageStorage);
    const shortcut = (id: KeyActionId) => chordLabel(effectiveChord(id, overrides));
    const list: PaletteEntry[] = newTabKinds().map((kind, index) => {
      const texts = NEW_TAB_ENTRY[kind]!;
      return {
        id: `new-${kind}`,
        title: t(texts.title),
        subtitle: texts.subtitle ? t(texts.subtitle) : undefined,
        shortcut: index === 0 ? shortcut('newTab') : undefined,
        run: () => void newTabOfKind(kind),
      };
    });
    const recordable = activeTab && activeTab.shellType !== 'rdp' && activeTab.shellType !== 'desk';
    list.push(
      {
        id: 'app-settings',
        title: t('commandPalette.appSettings'),
        subtitle: t('commandPalette.appSettingsSubtitle'),
        run: () => setLayout({ settingsOpen: true }),
      },
      {
        id: 'ssh-import',
        title: t('commandPalette.sshImport'),
        subtitle: t('commandPalette.sshImportSubtitle'),
        run: () => setLayout({ panelView: 'sshImport' }),
      },
      {
        id: 'host-library',
        title: t('commandPalette.hostLibrary'),
        subtitle: t('commandPalette.hostLibrarySubtitle'),
        run: () => setLayout({ panelView: 'hostLibrary' }),
      },
      {
        id: 'devices',
        title: t('commandPalette.devices'),
        subtitle: t('commandPalette.devicesSubtitle'),
        keywords: DEVICE_KEYWORDS,
        run: signedIn
          ? () => {
              setSidebarCollapsed(false);
              void openOwnDeviceView(sessionId);
            }
          : () => setLayout({ accountView: 'login' }),
      },
      {
        id: 'batch-exec',
        title: t('commandPalette.batchExec'),
        subtitle: t('commandPalette.batchExecSubtitle'),
        disabled: !tabs.some((tab) => tab.shellType === 'ssh'),
        run: () => setLayout({ panelView: 'batchExec' }),
      },
      {
        id: 'reconnect',
        title: t('commandPalette.reconnect'),
        shortcut: shortcut('reconnect'),
        disabled: !activeTab,
        run: () => {
          if (!activeTab) return;
          void corvix
            .destroyTerminal(activeTab.id)
            .catch(() => undefined)
            .then(() => workspaceStore.getState().triggerReconnect(activeTab.id));
        },
      },
      {
        id: 'rec-toggle',
        title: t(recStatus !== 'off' ? 'commandPalette.recStop' : 'commandPalette.recStart'),
        shortcut: shortcut('recordToggle'),
        disabled: !recordable,
        run: () => void toggleRecording(activeTab ?? null, t),
      },
    );
    const splittable = activeTab !== undefined && isTerminalKind(activeTab);
    list.push(
      {
        id: 'split-vertical',
        title: t('terminal.splitVertical'),
        shortcut: shortcut('splitVertical'),
        disabled: !splittable,
        run: () => splitTabPanes(activeTabId, 'vertical'),
      },
      {
        id: 'split-horizontal',
        title: t('terminal.splitHorizontal'),
        shortcut: shortcut('splitHorizontal'),
        disabled: !splittable,
        run: () => splitTabPanes(activeTabId, 'horizontal'),
      },
      {
        id: 'close-pane',
        title: t('terminal.closePane'),
        shortcut: shortcut('closePane'),
        disabled: (activeTab?.splitLayout?.panes.length ?? 0) < 2,
        run: () => closeActivePane(activeTabId),
      },
    );
    if (recStatus !== 'off' && activeTab) {
      list.push({
        id: 'rec-pause',
        title: t(recStatus === 'paused' ? 'commandPalette.recResume' : 'commandPalette.recPause'),
        shortcut: shortcut('recordPauseToggle'),
        run: () => void togglePause(activeTab, t),
      });
    }
    if (lastRecording) {
      list.push({
        id: 'rec-open-last',
        title: t('commandPalette.recOpenLast'),
        subtitle: lastRecording,
        run: () => openReplay(lastRecording),
      });
    }
    list.push(
      {
        id: 'compose-toggle',
        title: t(composeShown ? 'commandPalette.composeHide' : 'commandPalette.composeShow'),
        subtitle: t('commandPalette.composeHint'),
        shortcut: shortcut('composeFocus'),
        run: composeShown ? toggleComposeBar : focusComposeBar,
      },
      {
        id: 'cmd-aliases',
        title: t('commandPalette.cmdAliases'),
        subtitle: t(aliasesOn ? 'commandPalette.cmdAliasesOn' : 'commandPalette.cmdAliasesOff'),
        run: () => setLayout({ panelView: 'cmdAliases' }),
      },
      ...readSnippets(pageStorage).map((snippet) => ({
        id: `snippet-${snippet.id}`,
        title: `${t('commandPalette.snippetPrefix')}${snippet.name}`,
        subtitle: snippet.command,
        run: () => {
          if (!activeTabId) return;
          const data = snippet.execute ? `${snippet.command}\r` : snippet.command;
          void corvix.writeToTerminal(activeTabId, data).catch(toastFailure);
        },
      })),
      { id: 'help', title: t('commandPalette.help'), run: () => setLayout({ helpOpen: true }) },
      signedIn
        ? { id: 'sync', title: t('sync.title'), run: () => setLayout({ accountView: 'sync' }) }
        : { id: 'login', title: t('commandPalette.login'), run: () => setLayout({ accountView: 'login' }) },
      {
        id: 'language',
        title: t('commandPalette.language'),
        subtitle: t(`language.options.${effectiveLanguage}`),
        run: () => setLanguage(effectiveLanguage === 'zh-CN' ? 'en-US' : 'zh-CN'),
      },
      {
        id: 'theme',
        title: t('commandPalette.theme'),
        subtitle: t(`theme.${theme}`),
        run: () => {
          workspaceStore.getState().setTheme(nextTheme(theme));
          void workspaceStore.getState().persistNow();
        },
      },
    );
    return list;
  }, [t, tabs, activeTab, activeTabId, theme, aliasesOn, signedIn, sessionId, recStatus, lastRecording, composeShown, effectiveLanguage, setLanguage]);

  const shown = filterEntries(entries, query);
  const runEntry = (entry: PaletteEntry | undefined) => {
    if (!entry || entry.disabled) return;
    entry.run();
    close();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === 'ArrowDown') setSelected((at) => Math.min(at + 1, shown.length - 1));
    else if (event.key === 'ArrowUp') setSelected((at) => Math.max(at - 1, 0));
    else if (event.key === 'Enter') runEntry(shown[selected]);
    else return;
    event.preventDefault();
  };

  return (
    <div className="overlay palette-overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && close()}>
      <div className="palette" role="dialog" aria-label={t('commandPalette.title')} onKeyDown={onKeyDown}>
        <div className="palette-head">
          <input
            ref={input}
            className="palette-input"
            placeholder={t('commandPalette.placeholder')}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
          />
          <PanelCloseButton onClick={close} />
        </div>
        <ul className="palette-list" role="listbox">
          {shown.length === 0 && <li className="palette-empty">{t('commandPalette.empty')}</li>}
          {shown.map((entry, index) => (
            <li
              key={entry.id}
              role="option"
              aria-selected={index === selected}
              aria-disabled={entry.disabled}
              data-entry-id={entry.id}
              className={`palette-entry${index === selected ? ' selected' : ''}${entry.disabled ? ' disabled' : ''}`}
              onMouseEnter={() => setSelected(index)}
              onClick={() => runEntry(entry)}
            >
              <span className="palette-title">{entry.title}</span>
              {entry.subtitle && <span className="palette-subtitle">{entry.subtitle}</span>}
              {entry.shortcut && <kbd>{entry.shortcut}</kbd>}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
