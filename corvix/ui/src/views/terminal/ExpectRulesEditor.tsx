import { useTranslation } from '../../i18n/LanguageProvider';
import type { ExpectRule } from '../../model/types';
import { newExpectRule } from '../../stores/expectRules';

export interface ExpectRulesEditorProps {
  rules: readonly ExpectRule[];
  onChange(rules: ExpectRule[]): void;
}

/** The auto-response section of the Tab Settings dialog (not shown for "rdp" tabs). */
export function ExpectRulesEditor({ rules, onChange }: ExpectRulesEditorProps) {
  const { t } = useTranslation();
  const change = (id: string, patch: Partial<ExpectRule>) => onChange(rules.map((rule) => (rule.id === id ? { ...rule, ...patch } : rule)));
  return (
    <section className="expect-editor">
      <div className="expect-title">
        <span>{t('settings.expectTitle')}</span>
        <button type="button" className="compact" onClick={() => onChange([...rules, newExpectRule()])}>
          {t('settings.expectAdd')}
        </button>
      </div>
      <p className="expect-hint">{t('settings.expectHint')}</p>
      {rules.length === 0 && <p className="expect-empty">{t('settings.expectEmpty')}</p>}
      {rules.map((rule) => (
        <div key={rule.id} className="expect-rule">
          <div className="expect-main">
            <input type="checkbox" checked={rule.enabled} title={t('settings.expectEnabledTitle')} onChange={(e) => change(rule.id, { enabled: e.target.checked })} />
            <input
              value={rule.pattern}
              placeholder={t('settings.expectPatternPlaceholder')}
              spellCheck={false}
              onChange={(e) => change(rule.id, { pattern: e.target.value })}
            />
            <select className="expect-mode" value={rule.mode} onChange={(e) => change(rule.id, { mode: e.target.value })}>
              <option value="substring">{t('settings.expectModeSubstring')}</option>
              <option value="wildcard">{t('settings.expectModeWildcard')}</option>
            </select>
            <span className="expect-arrow">→</span>
            <input
              value={rule.response}
              placeholder={t('settings.expectResponsePlaceholder')}
              spellCheck={false}
              onChange={(e) => change(rule.id, { response: e.target.value })}
            />
            <button
              type="button"
              className="compact"
              title={t('settings.expectRemove')}
              aria-label={t('settings.expectRemove')}
              onClick={() => onChange(rules.filter((r) => r.id !== rule.id))}
            >
              ×
            </button>
          </div>
          <div className="expect-flags">
            <label>
              <input type="checkbox" checked={rule.ignoreCase} onChange={(e) => change(rule.id, { ignoreCase: e.target.checked })} /> {t('settings.expectIgnoreCase')}
            </label>
            <label>
              <input type="checkbox" checked={rule.sendEnter} onChange={(e) => change(rule.id, { sendEnter: e.target.checked })} /> {t('settings.expectSendEnter')}
            </label>
            <label>
              <input type="checkbox" checked={rule.once} onChange={(e) => change(rule.id, { once: e.target.checked })} /> {t('settings.expectOnce')}
            </label>
            <label>
              {t('settings.expectTimeout')}{' '}
              <input
                type="number"
                min={0}
                placeholder="0"
                value={rule.timeoutMs === 0 ? '' : rule.timeoutMs}
                onChange={(e) => change(rule.id, { timeoutMs: parsedTimeout(e.target.value) })}
              />
            </label>
          </div>
        </div>
      ))}
    </section>
  );
}

/** The typed time-out as a whole number of milliseconds; anything unparsable is 0. */
export function parsedTimeout(text: string): number {
  const value = parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

/** The tab's rule list as the dialog saves it: the field left out when empty. */
export function withExpectRules<T extends { expectRules?: ExpectRule[] }>(tab: T, rules: ExpectRule[]): T {
  const { expectRules: _old, ...rest } = tab;
  return (rules.length > 0 ? { ...rest, expectRules: rules } : rest) as T;
}
