import type { ReactNode } from 'react';

// Small labelled controls shared by the dialog's sections.

export function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="ts-field">
      <span className="ts-label">{label}</span>
      {children}
      {hint !== undefined && <span className="ts-hint">{hint}</span>}
    </label>
  );
}

interface TextProps {
  value: string;
  onChange(value: string): void;
  placeholder?: string;
  type?: 'text' | 'password' | 'number';
  spellCheck?: boolean;
  name?: string;
}

export function TextInput({ value, onChange, placeholder, type = 'text', spellCheck, name }: TextProps) {
  return (
    <input
      className="ts-input"
      type={type}
      name={name}
      value={value}
      placeholder={placeholder}
      spellCheck={spellCheck}
      autoComplete={type === 'password' ? 'new-password' : 'off'}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

export function BrowseRow({ children, label, onBrowse }: { children: ReactNode; label: string; onBrowse(): void }) {
  return (
    <div className="ts-browse-row">
      {children}
      <button type="button" className="ts-button" onClick={onBrowse}>
        {label}
      </button>
    </div>
  );
}

export interface Option {
  value: string;
  label: string;
}

export function Select({ value, options, onChange, name }: { value: string; options: Option[]; onChange(value: string): void; name?: string }) {
  return (
    <select className="ts-input" name={name} value={value} onChange={(event) => onChange(event.target.value)}>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

export function Check({ checked, onChange, text, title, name }: { checked: boolean; onChange(checked: boolean): void; text?: string; title?: string; name?: string }) {
  return (
    <span className="ts-check">
      <input type="checkbox" name={name} checked={checked} title={title} aria-label={title ?? text} onChange={(event) => onChange(event.target.checked)} />
      {text !== undefined && <span>{text}</span>}
    </span>
  );
}

export function Section({ title, action, children }: { title: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="ts-section">
      <header className="ts-section-title">
        <h3>{title}</h3>
        {action}
      </header>
      {children}
    </section>
  );
}
