import type { Translate } from '../../../i18n/translate';
import type { ExpectRule } from '../../../model/types';
import { newExpectRule } from '../logic/expectRules';
import { replaceRow, withoutRow } from '../logic/editorRows';
import { parseNumberField } from '../logic/numberField';
import { Check, Section, Select } from '../../../components/fields';
import { Icon } from '../../../components/Icon';

export function ExpectRulesEditor({ t, rules, onChange }: { t: Translate; rules: ExpectRule[]; onChange(rules: ExpectRule[]): void }) {
  const change = (id: string, changes: Partial<ExpectRule>) => onChange(replaceRow(rules, id, changes));
  return (
    <Section
      title={t('settings.expectTitle')}
      action={
        <button type="button" className="ts-button" onClick={() => onChange([...rules, newExpectRule()])}>
          {t('settings.expectAdd')}
        </button>
      }
    >
      <p className="ts-hint">{t('settings.expectHint')}</p>
      {rules.length === 0 && <p className="ts-hint">{t('settings.expectEmpty')}</p>}
      {rules.map((rule) => (
        <div className="ts-rule" key={rule.id} data-rule-id={rule.id}>
          <div className="ts-row">
            <Check checked={rule.enabled} onChange={(enabled) => change(rule.id, { enabled })} title={t('settings.expectEnabledTitle')} />
            <input
              className="ts-input"
              value={rule.pattern}
              placeholder={t('settings.expectPatternPlaceholder')}
              spellCheck={false}
              onChange={(event) => change(rule.id, { pattern: event.target.value })}
            />
            <Select
              value={rule.mode}
              options={[
                { value: 'substring', label: t('settings.expectModeSubstring') },
                { value: 'wildcard', label: t('settings.expectModeWildcard') },
              ]}
              onChange={(mode) => change(rule.id, { mode })}
            />
            <span aria-hidden="true">→</span>
            <input
              className="ts-input"
              value={rule.response}
              placeholder={t('settings.expectResponsePlaceholder')}
              spellCheck={false}
              onChange={(event) => change(rule.id, { response: event.target.value })}
            />
            <button
              type="button"
              className="ts-button"
              title={t('settings.expectRemove')}
              aria-label={t('settings.expectRemove')}
              onClick={() => onChange(withoutRow(rules, rule.id))}
            >
              <Icon name="close" />
            </button>
          </div>
          <div className="ts-row">
            <Check checked={rule.ignoreCase} onChange={(ignoreCase) => change(rule.id, { ignoreCase })} text={t('settings.expectIgnoreCase')} />
            <Check checked={rule.sendEnter} onChange={(sendEnter) => change(rule.id, { sendEnter })} text={t('settings.expectSendEnter')} />
            <Check checked={rule.once} onChange={(once) => change(rule.id, { once })} text={t('settings.expectOnce')} />
            <label className="ts-inline">
              {t('settings.expectTimeout')}
              <input
                className="ts-input ts-port"
                type="number"
                min={0}
                placeholder="0"
                value={rule.timeoutMs === 0 ? '' : String(rule.timeoutMs)}
                onChange={(event) => change(rule.id, { timeoutMs: parseNumberField(event.target.value, 0) })}
              />
            </label>
          </div>
        </div>
      ))}
    </Section>
  );
}
