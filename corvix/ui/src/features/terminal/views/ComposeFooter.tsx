import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { terminalIdOfPane } from '../../../model/panes';
import type { TabConfig } from '../../../model/types';
import { pageStorage, useWorkspace } from '../../workspace';
import { readBroadcast, writeBroadcast, writeTargets } from '../logic/broadcast';
import {
  composeLines,
  newQuickCommand,
  quickCommandText,
  readComposeHistory,
  readComposeVisible,
  readQuickCommands,
  withHistoryEntry,
  writeComposeHistory,
  writeComposeVisible,
  writeQuickCommands,
  type QuickCommand,
} from '../logic/compose';
import { PREFERENCES_EVENT } from '../logic/paneRules';
import { sendLines } from '../store/terminalWrites';
import { Icon } from '../../../components/Icon';

const NO_FOOTER = ['rdp', 'desk', 'ftp', 'ftps'];
const COMPOSE_FOCUS_EVENT = 'zembrik:compose-focus';

/** The terminal id that input of the tab goes to: the active pane's. */
export function activeTerminalId(tab: TabConfig): string {
  const layout = tab.splitLayout;
  return layout && layout.panes.length > 1 ? terminalIdOfPane(tab.id, layout.activePaneId) : tab.id;
}

/** Shows the compose bar when hidden and focuses its field 30 ms later (the composeFocus key). */
export function focusComposeBar(): void {
  if (!readComposeVisible(pageStorage)) writeComposeVisible(pageStorage, true);
  setTimeout(() => window.dispatchEvent(new Event(COMPOSE_FOCUS_EVENT)), 30);
}

export const isComposeBarVisible = () => readComposeVisible(pageStorage);

export function toggleComposeBar(): void {
  writeComposeVisible(pageStorage, !readComposeVisible(pageStorage));
}

/** Re-reads a local-storage value whenever the preferences change. */
export function usePreference<T>(read: () => T): T {
  const [value, setValue] = useState(read);
  useEffect(() => {
    const update = () => setValue(read());
    window.addEventListener(PREFERENCES_EVENT, update);
    return () => window.removeEventListener(PREFERENCES_EVENT, update);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return value;
}

export function ComposeFooter({ tab }: { tab: TabConfig }) {
  const { t } = useTranslation();
  const visible = usePreference(() => readComposeVisible(pageStorage));
  const connected = useWorkspace((s) => s.terminalStates[tab.id] === 'connected');
  if (NO_FOOTER.includes(tab.shellType ?? '')) return null;
  const disabled = !connected;
  const terminalId = activeTerminalId(tab);
  if (!visible) {
    return (
      <div className="terminal-footer collapsed">
        <button type="button" className="compose-reopen" title={t('compose.expand')} onClick={() => writeComposeVisible(pageStorage, true)}>
          <Icon name="edit" /> {t('compose.title')}
        </button>
      </div>
    );
  }
  return (
    <div className="terminal-footer">
      <QuickCommandBar terminalId={terminalId} disabled={disabled} />
      <ComposeBar terminalId={terminalId} disabled={disabled} />
    </div>
  );
}

function ComposeBar({ terminalId, disabled }: { terminalId: string; disabled: boolean }) {
  const { t } = useTranslation();
  const [text, setText] = useState('');
  const history = useRef(readComposeHistory(pageStorage));
  const position = useRef(-1);
  const unsent = useRef('');
  const field = useRef<HTMLTextAreaElement>(null);
  const broadcast = usePreference(() => readBroadcast(pageStorage));
  const targetCount = writeTargets(terminalId, { ...broadcast, enabled: true }).length;

  useLayoutEffect(() => {
    const area = field.current;
    if (!area) return;
    const lineHeight = parseFloat(getComputedStyle(area).lineHeight) || 20;
    area.style.height = 'auto';
    area.style.height = `${Math.min(area.scrollHeight, lineHeight * 8)}px`;
  }, [text]);

  useEffect(() => {
    const focus = () => field.current?.focus();
    window.addEventListener(COMPOSE_FOCUS_EVENT, focus);
    return () => window.removeEventListener(COMPOSE_FOCUS_EVENT, focus);
  }, []);

  const send = () => {
    const value = text.replace(/\s+$/, '');
    if (value === '' || disabled) return;
    const lines = composeLines(value);
    if (lines.length > 0) void sendLines(terminalId, lines);
    setText('');
    history.current = withHistoryEntry(history.current, value.trim());
    writeComposeHistory(pageStorage, history.current);
    position.current = -1;
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const area = event.currentTarget;
    if (event.key === 'Enter' && !event.shiftKey && !event.altKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
      return;
    }
    const atStart = area.selectionStart === 0 && area.selectionEnd === 0;
    if (event.key === 'ArrowUp' && atStart && position.current + 1 < history.current.length) {
      event.preventDefault();
      if (position.current === -1) unsent.current = text;
      position.current += 1;
      setText(history.current[position.current]);
    } else if (event.key === 'ArrowDown' && position.current >= 0) {
      event.preventDefault();
      position.current -= 1;
      setText(position.current >= 0 ? history.current[position.current] : unsent.current);
    }
  };

  const toggleTitle =
    broadcast.targets.length === 0 ? t('compose.broadcastNoTarget') : broadcast.enabled ? t('compose.broadcastOff') : t('compose.broadcastOn');
  return (
    <div className="compose-bar" title={t('compose.title')}>
      <textarea
        ref={field}
        rows={1}
        value={text}
        disabled={disabled}
        placeholder={disabled ? t('compose.notConnected') : t('compose.placeholder')}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
      />
      <button type="button" className="compose-send" title={t('compose.sendHint')} disabled={disabled || text.trim() === ''} onClick={send}>
        {t('compose.send')}
      </button>
      <div className="compose-foot">
        <button
          type="button"
          className="compose-target"
          disabled={broadcast.targets.length === 0}
          title={toggleTitle}
          onClick={() => writeBroadcast(pageStorage, { ...broadcast, enabled: !broadcast.enabled })}
        >
          {broadcast.enabled ? (
            <>
              <Icon name="broadcast" /> {t('compose.targetMany', { count: targetCount })}
            </>
          ) : (
            `→ ${t('compose.targetCurrent')}`
          )}
        </button>
        <span className="compose-hint">{t('compose.historyHint')}</span>
        <button type="button" className="compose-collapse" title={t('compose.collapse')} onClick={() => writeComposeVisible(pageStorage, false)}>
          <Icon name="caretDown" />
        </button>
      </div>
    </div>
  );
}

function QuickCommandBar({ terminalId, disabled }: { terminalId: string; disabled: boolean }) {
  const { t } = useTranslation();
  const commands = usePreference(() => readQuickCommands(pageStorage));
  const [adding, setAdding] = useState(false);
  const [command, setCommand] = useState('');
  const [label, setLabel] = useState('');
  const [execute, setExecute] = useState(true);
  const commandField = useRef<HTMLInputElement>(null);

  const store = (next: QuickCommand[]) => writeQuickCommands(pageStorage, next);
  const closeForm = () => {
    setAdding(false);
    setCommand('');
    setLabel('');
    setExecute(true);
  };
  const save = () => {
    const created = newQuickCommand(command, label, execute);
    if (!created) return;
    store([...commands, created]);
    closeForm();
  };
  const formKeys = (event: React.KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      closeForm();
    }
  };

  return (
    <div className="quick-commands">
      {commands.map((item) => (
        <span key={item.id} className="quick-command">
          <button
            type="button"
            disabled={disabled}
            title={item.execute ? item.command : `${item.command} · ${t('quickCmd.noExecuteHint')}`}
            onClick={() => void sendLines(terminalId, [quickCommandText(item)])}
          >
            {item.label}
          </button>
          <button type="button" className="quick-remove" title={t('quickCmd.remove')} onClick={() => store(commands.filter((c) => c.id !== item.id))}>
            <Icon name="close" />
          </button>
        </span>
      ))}
      {commands.length === 0 && !adding && <span className="quick-empty">{t('quickCmd.empty')}</span>}
      <button
        type="button"
        className="quick-add"
        title={t('quickCmd.add')}
        onClick={() => {
          if (adding) closeForm();
          else {
            setAdding(true);
            setTimeout(() => commandField.current?.focus(), 30);
          }
        }}
      >
        +
      </button>
      {adding && (
        <span className="quick-form">
          <input ref={commandField} value={command} placeholder={t('quickCmd.commandPlaceholder')} onChange={(e) => setCommand(e.target.value)} onKeyDown={formKeys} />
          <input value={label} placeholder={t('quickCmd.labelPlaceholder')} onChange={(e) => setLabel(e.target.value)} onKeyDown={formKeys} />
          <label title={t('quickCmd.executeHint')}>
            <input type="checkbox" checked={execute} onChange={(e) => setExecute(e.target.checked)} /> {t('quickCmd.execute')}
          </label>
          <button type="button" onClick={closeForm}>
            {t('quickCmd.cancel')}
          </button>
          <button type="button" onClick={save} disabled={command.trim() === ''}>
            {t('quickCmd.save')}
          </button>
        </span>
      )}
    </div>
  );
}
