import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { pageStorage, useWorkspace } from '../../workspace';
import { isBroadcastEligible, prunedTargets, readBroadcast, writeBroadcast } from '../logic/broadcast';
import { formatRecDuration, recFileName } from '../logic/cast';
import { usePreference } from './ComposeFooter';
import { noticeStore, showNotice } from '../store/notices';
import { RecordingReplay } from './RecordingReplay';
import {
  closeReplay,
  dismissReplayHint,
  openReplay,
  recordable,
  recordingStore,
  refreshRecording,
  togglePause,
  toggleRecording,
} from '../store/recordingState';
import { Icon } from '../../../components/Icon';
import { overlayHole } from '../../../components/overlayHole';

export interface TerminalHeaderControlsProps {
  /** The active tab; the controls show nothing for "rdp" and "desk" tabs. */
  tab: TabConfig;
}

/** The terminal tab's own controls in the header of the terminal area. */
export function TerminalHeaderControls({ tab }: TerminalHeaderControlsProps) {
  const { t } = useTranslation();
  const rec = useStore(recordingStore);
  const connection = useWorkspace((s) => s.terminalStates[tab.id] ?? 'idle');
  useBroadcastPruning();
  const tabId = tab.id;

  useEffect(() => {
    void refreshRecording(tab);
  }, [tab.id, tab.shellType, connection]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!recordable(tab)) return <TerminalNotices tabId={tabId} />;
  const on = rec.status !== 'off';
  const chipShown = rec.status === 'off' && rec.lastPath !== '' && rec.lastTabId === tab.id && !rec.lastHintDismissed;
  const lastName = recFileName(rec.lastPath);
  const recordTitle =
    rec.status === 'paused'
      ? t('terminal.recordStopFromPaused')
      : rec.status === 'recording'
        ? rec.currentPath
          ? t('terminal.recordStopTooltipWithPath', { path: rec.currentPath })
          : t('terminal.recordOn')
        : chipShown
          ? t('terminal.recordOffWithLast', { name: lastName })
          : t('terminal.recordOff');
  const stop = (event: React.SyntheticEvent) => event.stopPropagation();

  return (
    <div className="terminal-header-controls" onMouseDown={stop} onClick={stop}>
      {on && (
        <span
          className={`rec-badge ${rec.status}`}
          data-testid="rec-badge"
          title={
            rec.status === 'paused'
              ? t('terminal.recordBadgePausedHint')
              : rec.currentPath
                ? t('terminal.recordWritingTo', { path: rec.currentPath })
                : t('terminal.recordOn')
          }
        >
          <span className="rec-dot" />
          {formatRecDuration(rec.elapsed)}
        </span>
      )}
      {chipShown && (
        <span className="rec-replay-chip">
          <button
            type="button"
            data-testid="rec-replay-chip"
            title={t('terminal.recReplayChipHint', { name: lastName, duration: rec.lastDuration || '00:00' })}
            onClick={() => {
              openReplay(rec.lastPath);
              dismissReplayHint();
            }}
          >
            <Icon name="play" /> {t('terminal.recReplayChip')} {rec.lastDuration}
          </button>
          <button type="button" title={t('terminal.recReplayChipDismiss')} aria-label={t('terminal.recReplayChipDismiss')} onClick={dismissReplayHint}>
            <Icon name="close" />
          </button>
        </span>
      )}
      <button
        type="button"
        className="rec-button"
        data-testid="rec-toggle"
        aria-pressed={on}
        title={recordTitle}
        onClick={() => void toggleRecording(tab, t)}
      >
        <Icon name={on ? 'stop' : 'record'} />
      </button>
      {on && (
        <button
          type="button"
          className="rec-pause"
          data-testid="rec-pause"
          title={rec.status === 'paused' ? t('terminal.recordResume') : t('terminal.recordPause')}
          onClick={() => void togglePause(tab, t)}
        >
          <Icon name={rec.status === 'paused' ? 'play' : 'pause'} />
        </button>
      )}
      <BroadcastMenu />
      <TerminalNotices tabId={tab.id} />
    </div>
  );
}

/** The main window's replay dialog, on the recording that the controls or the palette opened. */
export function RecordingReplaySlot() {
  const path = useStore(recordingStore, (state) => state.replayPath);
  return path ? <RecordingReplay path={path} onClose={closeReplay} /> : null;
}

/** Drops broadcast targets whose tab went away; none left switches broadcast off. */
function useBroadcastPruning(): void {
  const tabs = useWorkspace((s) => s.tabs);
  useEffect(() => {
    const current = readBroadcast(pageStorage);
    const kept = prunedTargets(current.targets, tabs);
    if (kept.length !== current.targets.length) writeBroadcast(pageStorage, { ...current, targets: kept });
  }, [tabs]);
}

function BroadcastMenu() {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const settings = usePreference(() => readBroadcast(pageStorage));
  const tabs = useWorkspace((s) => s.tabs);
  const groups = useWorkspace((s) => s.groups);
  const root = useRef<HTMLSpanElement>(null);
  const eligible = tabs.filter(isBroadcastEligible);
  const targets = new Set(settings.targets);

  useEffect(() => {
    if (!open) return;
    const outside = (event: MouseEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => event.key === 'Escape' && setOpen(false);
    document.addEventListener('mousedown', outside);
    document.addEventListener('keydown', escape);
    return () => {
      document.removeEventListener('mousedown', outside);
      document.removeEventListener('keydown', escape);
    };
  }, [open]);

  const store = (ids: string[], enabled = settings.enabled) => writeBroadcast(pageStorage, { enabled, targets: ids });
  const toggleIds = (ids: string[]) => {
    const all = ids.every((id) => targets.has(id));
    store(all ? settings.targets.filter((id) => !ids.includes(id)) : [...settings.targets, ...ids.filter((id) => !targets.has(id))]);
  };
  const grouped = [
    ...groups.map((group) => ({ id: group.id, name: group.name, tabs: eligible.filter((tab) => tab.groupId === group.id) })),
    { id: '', name: t('groups.defaultName'), tabs: eligible.filter((tab) => !tab.groupId || !groups.some((g) => g.id === tab.groupId)) },
  ].filter((group) => group.tabs.length > 0);

  return (
    <span className="broadcast-menu" ref={root}>
      <button type="button" aria-pressed={settings.enabled} title={t('terminal.broadcast')} onClick={() => setOpen(!open)} data-testid="broadcast-button">
        <Icon name="broadcast" />
      </button>
      {open && (
        <div className="broadcast-popup" {...overlayHole} data-testid="broadcast-menu">
          <label>
            <input
              type="checkbox"
              checked={settings.enabled}
              disabled={settings.targets.length === 0}
              onChange={(event) => store(settings.targets, event.target.checked)}
              data-testid="broadcast-enable"
            />{' '}
            {t('terminal.broadcastEnable')} ({settings.targets.length})
          </label>
          <div className="broadcast-hint">{t('terminal.broadcastHint')}</div>
          <div>
            <button type="button" disabled={eligible.length === 0 || eligible.every((tab) => targets.has(tab.id))} onClick={() => store(eligible.map((tab) => tab.id))}>
              {t('terminal.broadcastSelectAll')}
            </button>
            <button type="button" disabled={settings.targets.length === 0} onClick={() => store([])}>
              {t('terminal.broadcastSelectNone')}
            </button>
            <span>
              {' '}
              {settings.targets.length} / {eligible.length}
            </span>
          </div>
          {eligible.length === 0 && <div>{t('terminal.broadcastNoTarget')}</div>}
          {grouped.map((group) => {
            const ids = group.tabs.map((tab) => tab.id);
            const count = ids.filter((id) => targets.has(id)).length;
            return (
              <div key={group.id || 'default'} className="broadcast-group">
                <label>
                  <input
                    type="checkbox"
                    checked={count === ids.length}
                    ref={(box) => {
                      if (box) box.indeterminate = count > 0 && count < ids.length;
                    }}
                    onChange={() => toggleIds(ids)}
                  />{' '}
                  {group.name}
                </label>
                <div className="broadcast-group-tabs">
                  {group.tabs.map((tab) => (
                    <label key={tab.id}>
                      <input type="checkbox" checked={targets.has(tab.id)} onChange={() => toggleIds([tab.id])} data-testid={`broadcast-target-${tab.id}`} />{' '}
                      {tab.name}
                    </label>
                  ))}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </span>
  );
}

/** The current notice, when it concerns this tab; one with a recording's path offers the recording menu. */
export function TerminalNotices({ tabId }: { tabId: string }) {
  const { t } = useTranslation();
  const notice = useStore(noticeStore, (s) => s.notice);
  const [menuOpen, setMenuOpen] = useState(false);
  if (!notice || (notice.tabId !== undefined && notice.tabId !== tabId)) return null;
  const path = notice.path;
  const item = (run: () => void) => () => {
    setMenuOpen(false);
    run();
  };
  const failed = () => showNotice('error', t('terminal.recOpenFailed'));
  return (
    <div className={`terminal-notice ${notice.type}`} role="status" data-testid="terminal-notice">
      <span>{notice.text}</span>
      {path && (
        <span className="notice-menu">
          <button type="button" onClick={() => setMenuOpen(!menuOpen)} data-testid="notice-open">
            {t('common.open')} <Icon name="caretDown" />
          </button>
          {menuOpen && (
            <div className="notice-menu-items" {...overlayHole}>
              <button type="button" onClick={item(() => openReplay(path))} data-testid="notice-replay">
                {t('terminal.recOpenReplay')}
              </button>
              <button type="button" onClick={item(() => void corvix.revealPath(path).then((ok) => ok === false && failed(), failed))}>
                {t('terminal.recOpenFolder')}
              </button>
              <button
                type="button"
                onClick={item(() => void corvix.copyText(path).then(() => showNotice('success', t('terminal.recPathCopied')), failed))}
              >
                {t('terminal.recCopyPath')}
              </button>
              <hr />
              <button
                type="button"
                className="muted"
                title={t('terminal.recOpenFileHint')}
                onClick={item(() => void corvix.openPath(path).then((ok) => ok === false && failed(), failed))}
              >
                {t('terminal.recOpenFile')}
              </button>
            </div>
          )}
        </span>
      )}
    </div>
  );
}
