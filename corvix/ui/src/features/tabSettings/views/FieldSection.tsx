import type { ReactNode } from 'react';
import { BrowseRow, Check, Field, Section, Select, TextInput } from '../../../components/fields';
import type { Translate } from '../../../i18n/translate';
import type { BrowseField, FieldContext, FieldSpec, SectionTable } from '../logic/fieldTables';
import type { WorkingValues } from '../logic/workingValues';

export interface FieldSectionProps {
  t: Translate;
  table: SectionTable;
  values: WorkingValues;
  context: FieldContext;
  /** Names the radio groups apart from other dialogs' ones. */
  tabId: string;
  onChange(changes: Partial<WorkingValues>): void;
  onBrowse(field: BrowseField): void;
}

/** One section of the Tab Settings dialog, drawn from its field table. */
export function FieldSection({ t, table, values, context, tabId, onChange, onBrowse }: FieldSectionProps) {
  const shown = table.fields.filter((field) => field.when?.(values, context) ?? true);
  const controls = shown.map((field) => <FieldControl key={field.key} field={field} {...{ t, values, context, tabId, onChange, onBrowse }} />);
  const note = table.note !== undefined && <p className="ts-hint">{t(table.note)}</p>;
  if (table.title === undefined)
    return (
      <div className="ts-section">
        {controls}
        {note}
      </div>
    );
  return (
    <Section title={t(table.title)}>
      {controls}
      {note}
    </Section>
  );
}

function FieldControl({ field, t, values, context, tabId, onChange, onBrowse }: Omit<FieldSectionProps, 'table'> & { field: FieldSpec }) {
  const label = t(field.label);
  const hint = field.hint === undefined ? undefined : t(field.hint);
  const labelled = (control: ReactNode) => (
    <Field label={label} hint={hint}>
      {control}
    </Field>
  );
  const setText = (value: string) => onChange({ [field.key]: value });

  switch (field.kind) {
    case 'check':
      return labelled(
        <Check name={field.key} checked={values[field.key]} onChange={(checked) => onChange({ [field.key]: checked })} text={t(field.text)} />,
      );
    case 'select':
      return labelled(<Select name={field.key} value={values[field.key]} options={field.choices(t, context)} onChange={setText} />);
    case 'radio': {
      const choiceHint = field.choiceHints?.[values[field.key]];
      return (
        <div className="ts-field" role="radiogroup" aria-label={label}>
          <span className="ts-label">{label}</span>
          <div className="ts-row">
            {field.choices(t, context).map((choice) => (
              <label key={choice.value} className="ts-inline">
                <input
                  type="radio"
                  name={`${field.key}-${tabId}`}
                  value={choice.value}
                  checked={values[field.key] === choice.value}
                  onChange={() => setText(choice.value)}
                />
                {choice.label}
              </label>
            ))}
          </div>
          {choiceHint !== undefined && <span className="ts-hint">{t(choiceHint)}</span>}
        </div>
      );
    }
    case 'folder':
    case 'file':
      return labelled(
        <BrowseRow label={t('settings.browse')} onBrowse={() => onBrowse(field)}>
          <TextInput name={field.key} value={values[field.key]} onChange={setText} placeholder={t(field.placeholder)} />
        </BrowseRow>,
      );
    default:
      return labelled(
        <TextInput
          name={field.key}
          type={field.kind}
          value={values[field.key]}
          onChange={setText}
          placeholder={field.example ?? (field.placeholder === undefined ? undefined : t(field.placeholder))}
          spellCheck={field.spellCheck}
        />,
      );
  }
}
