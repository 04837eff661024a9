import type { ReactNode } from 'react';

/** One labelled control of a settings page. */
export function SettingRow({ label, description, children }: { label: string; description?: string; children: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-text">
        <div className="setting-label">{label}</div>
        {description && <div className="setting-description">{description}</div>}
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}

export function Note({ children, warning }: { children: ReactNode; warning?: boolean }) {
  return <p className={warning ? 'setting-note warning' : 'setting-note'}>{children}</p>;
}

export function OnOffSelect({ value, onChange, on, off }: { value: boolean; onChange(value: boolean): void; on: string; off: string }) {
  return (
    <select value={value ? 'on' : 'off'} onChange={(event) => onChange(event.target.value === 'on')}>
      <option value="on">{on}</option>
      <option value="off">{off}</option>
    </select>
  );
}

/** Sizes: bytes below 1 KiB, KB below 1 MiB, else MB, one decimal. */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function formatTime(seconds: unknown): string {
  return typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0
    ? new Date(seconds * 1000).toLocaleString()
    : '—';
}
