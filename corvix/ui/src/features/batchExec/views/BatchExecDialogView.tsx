import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { errorText } from '../../../api/errorText';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import {
  batchFailureItem,
  connectedIds,
  exitText,
  inSentOrder,
  itemName,
  itemOutput,
  MAX_CONCURRENCY,
  readHistory,
  readItems,
  reportText,
  tally,
  toggled,
  withCommand,
  writeHistory,
  type BatchExecResult,
  type BatchTarget,
} from '../logic/batchExec';
import './batchExec.css';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';
import { useEscapeClose } from '../../../components/escapeClose';

export interface BatchExecDialogViewProps {
  /** The SSH tabs as they stood when the dialog opened. */
  targets: BatchTarget[];
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  runBatch(tabIds: string[], command: string, maxConcurrency: number): Promise<BatchExecResult[]>;
  copyText(text: string): Promise<void>;
  onClose(): void;
}

const COPIED_MS = 1600;

export function BatchExecDialogView({ targets, storage, runBatch, copyText, onClose }: BatchExecDialogViewProps) {
  useEscapeClose(onClose);
  const { t } = useTranslation();
  const [selection, setSelection] = useState<string[]>(() => connectedIds(targets));
  const [command, setCommand] = useState('');
  const [history, setHistory] = useState<string[]>(() => readHistory(storage));
  const [running, setRunning] = useState(false);
  const [items, setItems] = useState<BatchExecResult[]>([]);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [totalMs, setTotalMs] = useState(0);
  const [copied, setCopied] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const open = useRef(true);
  useEffect(() => () => void (open.current = false), []);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const trimmed = command.trim();
  const canRun = !running && selection.length > 0 && trimmed !== '';
  const online = targets.filter((target) => target.connected).length;

  const run = async () => {
    if (!canRun) return;
    const sent = [...selection];
    setRunning(true);
    setItems([]);
    setExpanded(new Set());
    setCopied(false);
    const started = Date.now();
    let answered: BatchExecResult[];
    let succeeded = false;
    try {
      answered = inSentOrder(readItems(await runBatch(sent, trimmed, MAX_CONCURRENCY)), sent);
      succeeded = true;
    } catch (error) {
      answered = [batchFailureItem(errorText(error) || String(error))];
    }
    if (succeeded) {
      const next = withCommand(readHistory(storage), trimmed);
      writeHistory(storage, next);
      if (open.current) setHistory(next);
    }
    if (!open.current) return;
    setItems(answered);
    setTotalMs(Date.now() - started);
    setRunning(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void run();
    }
  };
  const flip = (tabId: string) =>
    setExpanded((shown) => {
      const next = new Set(shown);
      if (!next.delete(tabId)) next.add(tabId);
      return next;
    });
  const copy = () => void copyText(reportText(items, targets)).then(() => open.current && setCopied(true), () => undefined);
  const counts = tally(items);

  return (
    <div className="overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="dialog batch-exec" role="dialog" aria-label={t('batchExec.title')}>
        <PanelCloseButton onClick={onClose} />
        <h2>{t('batchExec.title')}</h2>
        <p className="be-description">{t('batchExec.description')}</p>

        <section className="be-targets">
          <div className="be-head">
            <h3>{t('batchExec.targets')}</h3>
            <span className="be-count">{t('batchExec.selectedCount', { count: selection.length, connected: online })}</span>
            <span className="be-spacer" />
            <button type="button" onClick={() => setSelection(connectedIds(targets))}>{t('batchExec.onlineOnly')}</button>
            <button type="button" onClick={() => setSelection(targets.map((target) => target.id))}>{t('batchExec.selectAll')}</button>
            <button type="button" onClick={() => setSelection([])}>{t('batchExec.clear')}</button>
          </div>
          {targets.length === 0 ? (
            <p className="be-empty">{t('batchExec.noTargets')}</p>
          ) : (
            <ul className="be-target-list">
              {targets.map((target) => (
                <li key={target.id} className={target.connected ? 'be-target' : 'be-target offline'}>
                  <label>
                    <input
                      type="checkbox"
                      checked={selection.includes(target.id)}
                      onChange={() => setSelection((ids) => toggled(ids, target.id))}
                    />
                    <span className="be-name">{target.name}</span>
                    {!target.connected && <span className="be-tag">{t('batchExec.offline')}</span>}
                  </label>
                </li>
              ))}
            </ul>
          )}
        </section>

        <section className="be-command">
          <h3>{t('batchExec.command')}</h3>
          <textarea
            ref={field}
            name="batchCommand"
            rows={3}
            value={command}
            placeholder={t('batchExec.placeholder')}
            onChange={(event) => setCommand(event.target.value)}
            onKeyDown={onKeyDown}
          />
          {history.length > 0 && (
            <div className="be-history">
              {history.map((entry) => (
                <button
                  type="button"
                  key={entry}
                  className="be-history-entry"
                  onClick={() => {
                    setCommand(entry);
                    field.current?.focus();
                  }}
                >
                  {entry}
                </button>
              ))}
            </div>
          )}
        </section>

        {items.length > 0 && (
          <section className="be-results">
            <div className="be-head">
              <h3>{t('batchExec.results')}</h3>
              <span className="be-count">{t('batchExec.summary', { ok: counts.ok, failed: counts.failed, ms: totalMs })}</span>
            </div>
            <ul className="be-result-list">
              {items.map((item, index) => {
                const shown = expanded.has(item.tabId);
                const output = itemOutput(item);
                return (
                  <li key={`${item.tabId}-${index}`} className={item.ok ? 'be-result ok' : 'be-result failed'}>
                    <button type="button" className="be-row" aria-expanded={shown} onClick={() => flip(item.tabId)}>
                      <span className={item.ok ? 'be-dot good' : 'be-dot bad'} />
                      <span className="be-name">{itemName(item, targets)}</span>
                      <span className="be-meta">{`exit ${exitText(item)} · ${item.durationMs}ms`}</span>
                      <span className="be-caret">
                        <Icon name={shown ? 'caretDown' : 'caretRight'} />
                      </span>
                    </button>
                    {shown && <pre className="be-output">{output === '' ? t('batchExec.noOutput') : output}</pre>}
                  </li>
                );
              })}
            </ul>
          </section>
        )}

        <div className="be-actions">
          {items.length > 0 && (
            <button type="button" onClick={copy}>{t(copied ? 'batchExec.copied' : 'batchExec.copyReport')}</button>
          )}
          <button type="button" onClick={onClose}>{t('batchExec.close')}</button>
          <button type="button" className="primary" disabled={!canRun} onClick={() => void run()}>
            {t(running ? 'batchExec.running' : 'batchExec.run')}
          </button>
        </div>
      </div>
    </div>
  );
}
