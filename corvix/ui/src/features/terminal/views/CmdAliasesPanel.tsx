import { useEffect, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { CmdAlias, CmdAliasSettings } from '../../../model/types';
import { DEFAULT_CMD_ALIASES, normalizeAliasSettings, useWorkspace, workspaceStore } from '../../workspace';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

const DEFAULT_IDS = new Set(DEFAULT_CMD_ALIASES.map((alias) => alias.id));

/** Deleting a default alias only disables it; any other alias is removed. */
export function withoutAlias(aliases: readonly CmdAlias[], id: string): CmdAlias[] {
  return DEFAULT_IDS.has(id) ? aliases.map((alias) => (alias.id === id ? { ...alias, enabled: false } : alias)) : aliases.filter((a) => a.id !== id);
}

export function defaultAliasCopy(): CmdAliasSettings {
  return { enabled: true, aliases: DEFAULT_CMD_ALIASES.map((alias) => ({ ...alias })) };
}

/** The CMD aliases panel, opened from the command palette. */
export function CmdAliasesPanel({ onClose }: { onClose(): void }) {
  useEscapeClose(onClose);
  const { t } = useTranslation();
  const stored = useWorkspace((s) => s.cmdAliasSettings);
  const [draft, setDraft] = useState<CmdAliasSettings>(() => normalizeAliasSettings(stored));
  useEffect(() => setDraft(normalizeAliasSettings(stored)), [stored]);

  const update = (id: string, patch: Partial<CmdAlias>) =>
    setDraft({ ...draft, aliases: draft.aliases.map((alias) => (alias.id === id ? { ...alias, ...patch } : alias)) });
  const add = () =>
    setDraft({ ...draft, aliases: [...draft.aliases, { id: `custom-${Date.now()}`, name: '', command: '', enabled: true, description: '' }] });
  const save = async () => {
    workspaceStore.getState().setCmdAliasSettings(normalizeAliasSettings(draft));
    await workspaceStore.getState().persistNow();
    onClose();
  };

  return (
    <div className="modal-overlay cmd-aliases-overlay" {...overlayHole}>
      <div className="cmd-aliases-panel" role="dialog" aria-label={t('cmdAliases.title')}>
        <h3>{t('cmdAliases.title')}</h3>
        <label>
          <input type="checkbox" checked={draft.enabled} onChange={(e) => setDraft({ ...draft, enabled: e.target.checked })} /> {t('cmdAliases.enable')}
        </label>
        {draft.aliases.map((alias) => (
          <div key={alias.id} className="cmd-alias-row">
            <input type="checkbox" checked={alias.enabled} onChange={(e) => update(alias.id, { enabled: e.target.checked })} />
            <input value={alias.name} placeholder={t('cmdAliases.namePlaceholder')} onChange={(e) => update(alias.id, { name: e.target.value })} />
            <input value={alias.command} placeholder={t('cmdAliases.commandPlaceholder')} onChange={(e) => update(alias.id, { command: e.target.value })} />
            <button type="button" title={t('cmdAliases.delete')} onClick={() => setDraft({ ...draft, aliases: withoutAlias(draft.aliases, alias.id) })}>
              x
            </button>
          </div>
        ))}
        <p className="cmd-aliases-hint">{t('cmdAliases.hint')}</p>
        <div className="cmd-aliases-actions">
          <button type="button" onClick={add}>
            {t('cmdAliases.add')}
          </button>
          <button type="button" onClick={() => setDraft(defaultAliasCopy())}>
            {t('cmdAliases.reset')}
          </button>
          <button type="button" onClick={onClose}>
            {t('common.close')}
          </button>
          <button type="button" onClick={() => void save()}>
            {t('cmdAliases.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
