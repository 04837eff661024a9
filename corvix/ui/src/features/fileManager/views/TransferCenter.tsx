import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { sizeText } from '../logic/entries';
import { speedLabel } from '../logic/preferences';
import { createRateMeter, queueProgress, timeLeftText } from '../logic/transferRate';
import { canCancel, canResume, type TransferEntry, type TransferQueue } from '../logic/transferQueue';
import { useTransferEntries } from '../store/useTransferEntries';
import { floatStack } from './floatStack';
import './fileManager.css';

const SPEED_OPTIONS = [262_144, 524_288, 1_048_576, 5_242_880, 10_485_760];
const SHOWN_ROWS = 8;

const ratioOf = (entry: TransferEntry) =>
  entry.progress && entry.progress.totalBytes > 0 ? Math.min(1, entry.progress.doneBytes / entry.progress.totalBytes) : null;

function statusText(entry: TransferEntry, t: (key: string) => string): string {
  const ratio = ratioOf(entry);
  if (entry.state !== 'running' || ratio === null) return t(`sftp.transferStatus.${entry.state}`);
  const files = entry.progress!.totalFiles > 1 ? `${entry.progress!.doneFiles}/${entry.progress!.totalFiles} · ` : '';
  return `${files}${Math.round(100 * ratio)}%`;
}

/** The queue's floating panel; shown while the queue holds entries. */
export function TransferCenterView({ queue }: { queue: TransferQueue }) {
  const { t } = useTranslation();
  const entries = useTransferEntries(queue);
  useEffect(() => queue.resendSpeedLimit(), [queue]);
  const meter = useRef(createRateMeter());
  const running = entries.find((entry) => entry.state === 'running' && entry.progress);
  useEffect(() => {
    if (running?.progress) meter.current.sample(running.id, running.progress.doneBytes, Date.now());
  }, [running]);
  if (entries.length === 0) return null;
  const total = queueProgress(entries);
  const rate = running ? meter.current.rate(running.id) : null;
  const left = running?.progress ? timeLeftText(running.progress.totalBytes - running.progress.doneBytes, rate) : null;
  const active = queue.activeCount();
  const paused = queue.isPaused();
  const limit = queue.speedLimit();
  return createPortal(
    <section className="transfer-center" aria-label={t('transferCenter.title')}>
      <header>
        <strong>{t('transferCenter.title')}</strong>
        <span className="tc-summary">{t('sftp.transferSummary', { count: active })}</span>
        <button type="button" disabled={active === 0} onClick={() => queue.setPaused(!paused)}>
          {paused ? t('sftp.resumeQueue') : t('sftp.pauseQueue')}
        </button>
        <select
          title={t('sftp.speedLimitHint')}
          aria-label={t('sftp.speedLimitHint')}
          value={SPEED_OPTIONS.includes(limit) ? limit : 0}
          onChange={(event) => queue.setSpeedLimit(Number(event.target.value))}
        >
          <option value={0}>{t('sftp.speedLimitUnlimited')}</option>
          {SPEED_OPTIONS.map((value) => (
            <option key={value} value={value}>{speedLabel(value)}</option>
          ))}
        </select>
        <button type="button" onClick={() => queue.clearFinished()}>{t('sftp.clearFinished')}</button>
      </header>
      <div className="tc-total">
        <span>{t('sftp.totalProgress', { done: total.done, total: total.total })}</span>
        <div className="tc-bar">
          <div style={{ width: `${(total.ratio * 100).toFixed(1)}%` }} />
        </div>
        {rate !== null && <span className="tc-speed">{sizeText(Math.round(rate))}/s</span>}
        {left !== null && <span className="tc-left">{t('sftp.timeLeft', { time: left })}</span>}
      </div>
      <ul>
        {entries.slice(-SHOWN_ROWS).map((entry) => {
          const ratio = ratioOf(entry);
          return (
            <li key={entry.id} className="tc-row" data-state={entry.state}>
              <span className="tc-arrow">{entry.direction === 'upload' ? '↑' : '↓'}</span>
              <span className="tc-name" title={`${entry.name} (${entry.remotePath})`}>{entry.name}</span>
              <span className="tc-status">{statusText(entry, t)}</span>
              {entry.state === 'failed' && <button type="button" onClick={() => queue.retry(entry.id)}>{t('sftp.retryTransfer')}</button>}
              {canResume(entry) && (
                <button type="button" title={t('sftp.resumeTransferHint')} onClick={() => void queue.resume(entry.id)}>
                  {t('sftp.resumeTransfer')}
                </button>
              )}
              {canCancel(entry) && (
                <button type="button" disabled={entry.state === 'running'} onClick={() => queue.cancel(entry.id)}>
                  {t('sftp.cancelTransfer')}
                </button>
              )}
              {entry.error && <span className="tc-error" title={entry.error}>!</span>}
              {entry.state === 'running' && entry.progress && (
                <div className={`tc-bar${ratio === null ? ' indeterminate' : ''}`}>
                  <div style={ratio === null ? undefined : { width: `${(ratio * 100).toFixed(1)}%` }} />
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </section>,
    floatStack(),
  );
}
