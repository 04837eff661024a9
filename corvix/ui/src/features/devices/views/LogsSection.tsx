// The access log of a computer: its last 20 entries, loaded on request.
import { useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { formatDeviceTime } from '../logic/deviceDisplay';

export interface AccessLogEntry { action?: unknown; detail?: unknown; ok?: unknown; created_at?: unknown; ip?: unknown }

export interface LogsSectionProps {
  busy: boolean;
  load(): Promise<unknown[] | null>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/** The line under an entry: its time, then its address when it has one. */
export function accessLogWhen(entry: AccessLogEntry, never: string): string {
  const when = formatDeviceTime(text(entry.created_at) || undefined, never);
  const ip = text(entry.ip);
  return ip ? `${when} · ${ip}` : when;
}

export function LogsSection({ busy, load }: LogsSectionProps) {
  const { t } = useTranslation();
  const [logs, setLogs] = useState<AccessLogEntry[] | null>(null);
  const reload = async () => {
    const entries = await load();
    if (entries) setLogs(entries.filter((entry): entry is AccessLogEntry => entry !== null && typeof entry === 'object'));
  };
  return (
    <div className="device-box" data-box="logs">
      <div className="device-logs-head">
        <strong>{t('devices.logs.title')}</strong>
        <button disabled={busy} onClick={() => void reload()}>{t('devices.list.refresh')}</button>
      </div>
      {logs === null ? (
        <div className="device-hint">{t('devices.detail.logsHint')}</div>
      ) : logs.length === 0 ? (
        <div className="device-hint">{t('devices.logs.empty')}</div>
      ) : (
        <ul className="device-logs">
          {logs.map((entry, index) => (
            <li key={index} data-ok={entry.ok === false ? 'false' : 'true'}>
              <span className={entry.ok === false ? 'device-log-action bad' : 'device-log-action'}>{text(entry.action)}</span>{' '}
              <span>{text(entry.detail)}</span>
              <div className="device-hint">{accessLogWhen(entry, t('devices.list.never'))}</div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
