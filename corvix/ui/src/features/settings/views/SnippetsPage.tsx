import { useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { pageStorage } from '../../workspace';
import { Note } from './SettingRow';
import { canSaveSnippet, moveSnippet, newSnippetId, readSnippets, writeSnippets, type Snippet } from '../logic/snippets';

export function SnippetsPage({ onSaved }: { onSaved(): void }) {
  const { t } = useTranslation();
  const [snippets, setSnippets] = useState(() => readSnippets(pageStorage));
  const [editing, setEditing] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [command, setCommand] = useState('');
  const [execute, setExecute] = useState(true);

  const save = (next: Snippet[]) => {
    setSnippets(next);
    writeSnippets(pageStorage, next);
    onSaved();
  };
  const emptyForm = () => {
    setEditing(null);
    setName('');
    setCommand('');
    setExecute(true);
  };
  const submit = () => {
    if (!canSaveSnippet(name, command)) return;
    const entry = { id: editing ?? newSnippetId(), name: name.trim(), command: command.trim(), execute };
    save(editing ? snippets.map((s) => (s.id === editing ? entry : s)) : [...snippets, entry]);
    emptyForm();
  };

  return (
    <>
      <form
        className="snippet-form"
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <input name="snippetName" value={name} placeholder={t('appSettings.snippetNamePlaceholder')} onChange={(e) => setName(e.target.value)} />
        <textarea
          name="snippetCommand"
          rows={3}
          value={command}
          placeholder={t('appSettings.snippetCommandPlaceholder')}
          onChange={(e) => setCommand(e.target.value)}
        />
        <label>
          <input type="checkbox" checked={execute} onChange={(e) => setExecute(e.target.checked)} /> {t('appSettings.snippetExecute')}
        </label>
        <div className="dialog-buttons">
          {editing && (
            <button type="button" onClick={emptyForm}>
              {t('appSettings.cancel')}
            </button>
          )}
          <button type="submit" className="primary" disabled={!canSaveSnippet(name, command)}>
            {t(editing ? 'appSettings.save' : 'appSettings.snippetAdd')}
          </button>
        </div>
      </form>
      <h3>{t('appSettings.snippetList')}</h3>
      {snippets.length === 0 && <p className="muted">{t('appSettings.snippetEmpty')}</p>}
      <ul className="snippet-list">
        {snippets.map((snippet, index) => (
          <li key={snippet.id}>
            <div>
              <strong>{snippet.name}</strong> <code>{snippet.command}</code>
              {snippet.execute && <span className="badge">{t('appSettings.snippetAutoRun')}</span>}
            </div>
            <div className="snippet-buttons">
              <button type="button" title={t('appSettings.snippetMoveUp')} disabled={index === 0} onClick={() => save(moveSnippet(snippets, index, -1))}>
                ↑
              </button>
              <button
                type="button"
                title={t('appSettings.snippetMoveDown')}
                disabled={index === snippets.length - 1}
                onClick={() => save(moveSnippet(snippets, index, 1))}
              >
                ↓
              </button>
              <button
                type="button"
                onClick={() => {
                  setEditing(snippet.id);
                  setName(snippet.name);
                  setCommand(snippet.command);
                  setExecute(snippet.execute);
                }}
              >
                {t('appSettings.edit')}
              </button>
              <button
                type="button"
                className="danger"
                onClick={() => {
                  save(snippets.filter((s) => s.id !== snippet.id));
                  if (editing === snippet.id) emptyForm();
                }}
              >
                {t('appSettings.delete')}
              </button>
            </div>
          </li>
        ))}
      </ul>
      <Note>{t('appSettings.snippetsHint')}</Note>
    </>
  );
}
