import { useCallback, useEffect, useMemo, useState } from 'react';
import type { CommandResults } from '../../../api/commandContract';
import { errorText } from '../../../api/errorText';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { Check, Field, Select, TextInput } from '../../../components/fields';
import { editHostForm, formFields, formPort, newHostForm, type HostFormValues } from '../logic/hostForm';
import { formatOpenedAt, groupNames, searchEntries, type HostLibrary, type HostLibraryEntry } from '../logic/hostLibrary';
import { openEntries, openEntry, type OpeningWorkspace } from '../logic/openEntries';
import './hostLibrary.css';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';
import { useEscapeClose } from '../../../components/escapeClose';

export interface HostLibraryPanelViewProps {
  onClose(): void;
  library: HostLibrary;
  workspace: () => OpeningWorkspace & { tabs: TabConfig[] };
  sshConfigHosts(): Promise<CommandResults['ssh_config_hosts']>;
}

type FormState = { mode: 'new' } | { mode: 'edit'; id: string };

const AUTH_KEYS: Record<string, string> = {
  password: 'hostLibrary.authPassword',
  key: 'hostLibrary.authKey',
  keyboard: 'hostLibrary.authKeyboard',
};

export function HostLibraryPanelView({ onClose, library, workspace, sshConfigHosts }: HostLibraryPanelViewProps) {
  const { t } = useTranslation();
  // Shown once the secrets are read, so that nothing is opened or saved without them.
  const [entries, setEntries] = useState<HostLibraryEntry[] | null>(null);
  const [query, setQuery] = useState('');
  const [group, setGroup] = useState('');
  const [favoritesOnly, setFavoritesOnly] = useState(false);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [form, setForm] = useState<FormState | null>(null);
  const [values, setValues] = useState<HostFormValues>(newHostForm);
  const [notice, setNotice] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);

  const reload = useCallback(() => setEntries(library.entries()), [library]);
  useEffect(() => {
    let current = true;
    void library.load().then((loaded) => current && setEntries(loaded));
    return () => {
      current = false;
    };
  }, [library]);

  useEscapeClose(onClose);

  const shown = useMemo(
    () =>
      searchEntries(entries ?? [], query).filter(
        (entry) => (!favoritesOnly || entry.favorite === true) && (group === '' || entry.group === group),
      ),
    [entries, query, favoritesOnly, group],
  );
  const groups = useMemo(() => groupNames(entries ?? []), [entries]);

  const openForm = (state: FormState, start: HostFormValues) => {
    setNotice(null);
    setForm(state);
    setValues(start);
  };
  const setValue = (changes: Partial<HostFormValues>) => setValues((current) => ({ ...current, ...changes }));
  const toggle = (id: string) =>
    setTicked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const saveForm = async () => {
    const fields = formFields(values);
    if (!fields) {
      setNotice(t('hostLibrary.addressRequired'));
      return;
    }
    if (form?.mode === 'edit') await library.update(form.id, fields);
    else await library.add(fields);
    setForm(null);
    reload();
  };

  const importTabs = async () => {
    const result = await library.importFromTabs(workspace().tabs);
    setNotice(t('hostLibrary.importResult', result));
    reload();
  };

  const importSshConfig = async () => {
    if (importing) return;
    setImporting(true);
    try {
      const result = await library.importFromSshConfig(await sshConfigHosts());
      setNotice(t('hostLibrary.importResult', result));
      reload();
    } catch (error) {
      setNotice(errorText(error, String(error)));
    } finally {
      setImporting(false);
    }
  };

  const removeTicked = async () => {
    await library.remove([...ticked]);
    setTicked(new Set());
    reload();
  };

  const connectOne = (entry: HostLibraryEntry) => {
    openEntry(library, workspace(), entry);
    onClose();
  };
  const connectTicked = () => {
    openEntries(library, workspace(), (entries ?? []).filter((entry) => ticked.has(entry.id)));
    onClose();
  };

  return (
    <div className="hl-overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="hl-panel" role="dialog" aria-modal="true" aria-label={t('hostLibrary.title')}>
        <header>
          <h2>{t('hostLibrary.title')}</h2>
          <p className="hl-muted">{t('hostLibrary.description')}</p>
        </header>
        <div className="hl-toolbar">
          <input className="hl-input" name="search" value={query} placeholder={t('hostLibrary.searchPlaceholder')} onChange={(event) => setQuery(event.target.value)} />
          <Select
            name="group"
            value={group}
            options={[{ value: '', label: t('hostLibrary.allGroups') }, ...groups.map((name) => ({ value: name, label: name }))]}
            onChange={setGroup}
          />
          <Check name="favoriteOnly" checked={favoritesOnly} onChange={setFavoritesOnly} text={t('hostLibrary.favoriteOnly')} />
        </div>
        {notice !== null && (
          <p className="hl-notice" role="status">
            {notice}
          </p>
        )}
        <ul className="hl-list">
          {entries !== null && shown.length === 0 && (
            <li className="hl-muted">{entries.length === 0 ? t('hostLibrary.empty') : t('hostLibrary.noMatch')}</li>
          )}
          {shown.map((entry) => (
            <li key={entry.id} className="hl-row" data-entry-id={entry.id}>
              <Check checked={ticked.has(entry.id)} onChange={() => toggle(entry.id)} title={entry.name} />
              <button
                type="button"
                className="hl-star"
                title={t('hostLibrary.favorite')}
                aria-label={t('hostLibrary.favorite')}
                onClick={() => void library.update(entry.id, { favorite: entry.favorite !== true }).then(reload)}
              >
                <Icon name="star" filled={entry.favorite === true} />
              </button>
              <div className="hl-main">
                <div>
                  <strong>{entry.name}</strong>
                  {entry.group !== '' && <span className="hl-badge">#{entry.group}</span>}
                  {entry.tags.map((tag) => (
                    <span key={tag} className="hl-badge">
                      {tag}
                    </span>
                  ))}
                </div>
                <div className="hl-muted">
                  {`${entry.user !== '' ? `${entry.user}@` : ''}${entry.host}:${entry.port}`} · {entry.authMethod} ·{' '}
                  {formatOpenedAt(entry.lastConnectedAt) ?? t('hostLibrary.never')}
                </div>
              </div>
              <button type="button" className="hl-button" onClick={() => connectOne(entry)}>
                {t('hostLibrary.connect')}
              </button>
              <button type="button" className="hl-button" onClick={() => openForm({ mode: 'edit', id: entry.id }, editHostForm(entry))}>
                {t('hostLibrary.edit')}
              </button>
            </li>
          ))}
        </ul>
        {form && (
          <div className="hl-form">
            <h3>{form.mode === 'edit' ? t('hostLibrary.editHost') : t('hostLibrary.newHost')}</h3>
            <Field label={t('hostLibrary.name')}>
              <TextInput name="hostName" value={values.name} onChange={(name) => setValue({ name })} />
            </Field>
            <Field label={t('hostLibrary.address')}>
              <TextInput name="hostAddress" value={values.host} onChange={(host) => setValue({ host })} />
            </Field>
            <Field label={t('hostLibrary.port')}>
              <TextInput name="hostPort" type="number" value={String(values.port)} onChange={(port) => setValue({ port: formPort(port) })} />
            </Field>
            <Field label={t('hostLibrary.user')}>
              <TextInput name="hostUser" value={values.user} onChange={(user) => setValue({ user })} />
            </Field>
            <Field label={t('hostLibrary.auth')}>
              <Select
                name="hostAuth"
                value={values.authMethod}
                options={Object.entries(AUTH_KEYS).map(([value, key]) => ({ value, label: t(key) }))}
                onChange={(authMethod) => setValue({ authMethod })}
              />
            </Field>
            <Field label={t('hostLibrary.group')}>
              <TextInput name="hostGroup" value={values.group} onChange={(value) => setValue({ group: value })} />
            </Field>
            {values.authMethod === 'password' && (
              <Field label={t('hostLibrary.password')}>
                <TextInput name="hostPassword" type="password" value={values.password} onChange={(password) => setValue({ password })} />
              </Field>
            )}
            {values.authMethod === 'key' && (
              <>
                <Field label={t('hostLibrary.keyPath')}>
                  <TextInput name="hostKeyPath" value={values.privateKeyPath} onChange={(privateKeyPath) => setValue({ privateKeyPath })} />
                </Field>
                <Field label={t('hostLibrary.passphrase')}>
                  <TextInput name="hostPassphrase" type="password" value={values.passphrase} onChange={(passphrase) => setValue({ passphrase })} />
                </Field>
              </>
            )}
            <Field label={t('hostLibrary.tags')}>
              <TextInput name="hostTags" value={values.tags} placeholder={t('hostLibrary.tagsPlaceholder')} onChange={(tags) => setValue({ tags })} />
            </Field>
            <Field label={t('hostLibrary.jumpHost')}>
              <TextInput name="hostJump" value={values.jumpHost} placeholder={t('hostLibrary.jumpHostPlaceholder')} onChange={(jumpHost) => setValue({ jumpHost })} />
            </Field>
            <Check name="hostAgentForward" checked={values.agentForward} onChange={(agentForward) => setValue({ agentForward })} text={t('hostLibrary.agentForward')} />
            <div className="hl-actions">
              <button type="button" className="hl-button" onClick={() => setForm(null)}>
                {t('hostLibrary.cancel')}
              </button>
              <button type="button" className="hl-button hl-primary" data-action="save-host" onClick={() => void saveForm()}>
                {t('hostLibrary.save')}
              </button>
            </div>
          </div>
        )}
        <footer className="hl-footer">
          <button type="button" className="hl-button" onClick={() => openForm({ mode: 'new' }, newHostForm())}>
            {t('hostLibrary.newHost')}
          </button>
          <button type="button" className="hl-button" onClick={() => void importTabs()}>
            {t('hostLibrary.importTabs')}
          </button>
          <button type="button" className="hl-button" data-action="import-ssh-config" disabled={importing} onClick={() => void importSshConfig()}>
            {t('hostLibrary.importSshConfig')}
          </button>
          <button type="button" className="hl-button" disabled={ticked.size === 0} onClick={() => void removeTicked()}>
            {t('hostLibrary.delete')}
          </button>
          <span className="hl-spacer" />
          <span className="hl-muted">{t('hostLibrary.selectedCount', { count: ticked.size })}</span>
          <button type="button" className="hl-button" onClick={onClose}>
            {t('hostLibrary.close')}
          </button>
          <button type="button" className="hl-button hl-primary" disabled={ticked.size === 0} onClick={connectTicked}>
            {t('hostLibrary.connectSelected')}
          </button>
        </footer>
      </div>
    </div>
  );
}
