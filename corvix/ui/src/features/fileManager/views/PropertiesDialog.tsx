import { useEffect, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { modifiedSeconds, sizeText, type RemoteEntry } from '../logic/entries';
import { failureText } from '../logic/failure';
import { octalText, ownerRequest, PERMISSION_GRID, propertiesChanged, SPECIAL_BITS, toggleBit } from '../logic/permissions';
import type { RemoteFullStat } from '../logic/remoteFiles';
import type { FileApi } from '../logic/remoteFiles';
import { Icon } from '../../../components/Icon';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

interface Props {
  api: FileApi;
  tabId: string;
  ftp: boolean;
  entry: RemoteEntry;
  path: string;
  onClose(): void;
  onSaved(): void;
}

/** A digits-only value is seconds since 1970; another is read as a date text, else shown as it is. */
function dateText(value: string | null | undefined): string {
  if (!value) return '';
  if (/^\d+$/.test(value)) return modifiedSeconds(value) === null ? '' : new Date(Number(value) * 1000).toLocaleString();
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? value : new Date(parsed).toLocaleString();
}

export function PropertiesDialog({ api, tabId, ftp, entry, path, onClose, onSaved }: Props) {
  useEscapeClose(onClose);
  const { t } = useTranslation();
  const [stat, setStat] = useState<RemoteFullStat | null>(null);
  const [error, setError] = useState('');
  const [mode, setMode] = useState(0);
  const [uid, setUid] = useState('');
  const [gid, setGid] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (ftp) return;
    let live = true;
    api.sftpFullStat(tabId, path).then(
      (full) => {
        if (!live) return;
        setStat(full);
        setMode((full.perms ?? 0) & 0o7777);
        setUid(full.uid === null ? '' : String(full.uid));
        setGid(full.gid === null ? '' : String(full.gid));
      },
      (failure: unknown) => live && setError(failureText(failure)),
    );
    return () => {
      live = false;
    };
  }, [api, ftp, tabId, path]);

  const numericError = t('sftp.ownerNumeric');
  // Editing an id again clears the refusal of the last attempt.
  const editId = (set: (value: string) => void, value: string) => {
    set(value);
    if (error === numericError) setError('');
  };
  const uidField = { text: uid, current: stat?.uid ?? null };
  const gidField = { text: gid, current: stat?.gid ?? null };
  const canSave = !ftp && error === '' && stat !== null && !saving && propertiesChanged(mode, stat.perms, uidField, gidField);

  const save = async () => {
    const request = ownerRequest(uidField, gidField);
    if (request.kind === 'invalid') {
      setError(t('sftp.ownerNumeric'));
      return;
    }
    setSaving(true);
    try {
      await api.sftpSetStat(tabId, path, mode, request.uid, request.gid);
      onSaved();
      onClose();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setSaving(false);
    }
  };

  const size = entry.is_dir ? null : (stat?.size ?? entry.size);
  const rows: [string, string][] = [
    [t('sftp.propPath'), path],
    [t('sftp.propType'), entry.is_dir ? t('sftp.folder') : t('sftp.file')],
    ...(size === null ? [] : [[t('sftp.propSize'), sizeText(size)] as [string, string]]),
    [t('sftp.propModified'), dateText(stat?.modified ?? entry.modified)],
    ...(stat?.user ? [[t('sftp.owner'), stat.user] as [string, string]] : []),
    ...(stat?.group ? [[t('sftp.group'), stat.group] as [string, string]] : []),
  ];
  return (
    <div className="fm-dialog-backdrop" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="fm-dialog" role="dialog" aria-label={t('sftp.propertiesTitle', { name: entry.name })}>
        <header>
          <h3>{t('sftp.propertiesTitle', { name: entry.name })}</h3>
          <button type="button" className="panel-close" aria-label={t('sftp.close')} onClick={onClose}><Icon name="close" /></button>
        </header>
        <dl className="fm-props">
          {rows.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        {ftp ? (
          <p className="fm-hint">{t('sftp.ftpPropsReadOnly')}</p>
        ) : (
          <section className="fm-perms">
            <h4>
              {t('sftp.permissions')} <code data-testid="mode">{octalText(mode)}</code>
            </h4>
            <table>
              <thead>
                <tr>
                  <th />
                  <th>{t('sftp.read')}</th>
                  <th>{t('sftp.write')}</th>
                  <th>{t('sftp.execute')}</th>
                </tr>
              </thead>
              <tbody>
                {PERMISSION_GRID.map(([who, bits]) => (
                  <tr key={who}>
                    <th>{t(`sftp.${who}`)}</th>
                    {bits.map((bit) => (
                      <td key={bit}>
                        <input type="checkbox" aria-label={`${who}-${bit}`} checked={(mode & bit) !== 0} onChange={() => setMode(toggleBit(mode, bit))} />
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
            <div className="fm-special">
              {SPECIAL_BITS.map(([name, bit]) => (
                <label key={name}>
                  <input type="checkbox" checked={(mode & bit) !== 0} onChange={() => setMode(toggleBit(mode, bit))} />
                  {t(`sftp.${name}`)}
                </label>
              ))}
            </div>
            <div className="fm-ids">
              <label>
                {t('sftp.owner')}
                <input name="uid" value={uid} placeholder={stat?.uid == null ? 'uid' : String(stat.uid)} onChange={(event) => editId(setUid, event.target.value)} />
              </label>
              <label>
                {t('sftp.group')}
                <input name="gid" value={gid} placeholder={stat?.gid == null ? 'gid' : String(stat.gid)} onChange={(event) => editId(setGid, event.target.value)} />
              </label>
            </div>
            <p className="fm-hint">{t('sftp.ownerHint')}</p>
          </section>
        )}
        {error !== '' && <p className="fm-error" role="alert">{error}</p>}
        <footer>
          <button type="button" onClick={onClose}>{t('sftp.cancel')}</button>
          {!ftp && (
            <button type="button" className="primary" disabled={!canSave} onClick={() => void save()}>
              {saving ? t('sftp.saving') : t('sftp.ok')}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
