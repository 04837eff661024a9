import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandResults } from '../../../api/commandContract';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { SshConfigHost } from '../logic/hostLibrary';
import type { OpeningWorkspace } from '../logic/openEntries';
import { detailText, importConfigHosts, initialTicks, isWildcard, readConfigHosts, shortPath } from '../logic/sshConfigImport';
import './hostLibrary.css';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

export interface SshConfigImportDialogViewProps {
  onClose(): void;
  /** Told the number of tabs an import created. */
  onImported(count: number): void;
  workspace: () => Pick<OpeningWorkspace, 'addTab' | 'updateTab' | 'persistNow'>;
  sshConfigHosts(): Promise<CommandResults['ssh_config_hosts']>;
}

const messageOf = (error: unknown) =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);

export function SshConfigImportDialogView({ onClose, onImported, workspace, sshConfigHosts }: SshConfigImportDialogViewProps) {
  const { t } = useTranslation();
  const [hosts, setHosts] = useState<Partial<SshConfigHost>[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [importing, setImporting] = useState(false);
  const importingNow = useRef(false);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const list = readConfigHosts(await sshConfigHosts());
      setHosts(list);
      setTicked(initialTicks(list));
    } catch (failure) {
      console.error('[SshConfigImportModal] read ssh config failed:', failure);
      setHosts([]);
      setTicked(new Set());
      setError(messageOf(failure));
    }
    setLoading(false);
  }, [sshConfigHosts]);

  useEffect(() => {
    void load();
  }, [load]);

  useEscapeClose(onClose);

  const allTicked = hosts.length > 0 && ticked.size === hosts.length;
  const toggle = (index: number) =>
    setTicked((current) => {
      const next = new Set(current);
      if (next.has(index)) next.delete(index);
      else next.add(index);
      return next;
    });

  const runImport = async () => {
    if (ticked.size === 0 || importingNow.current) return;
    importingNow.current = true;
    setImporting(true);
    try {
      const count = await importConfigHosts(workspace(), hosts, ticked);
      onImported(count);
      onClose();
    } catch (failure) {
      console.error('[SshConfigImportModal] import failed:', failure);
      setError(messageOf(failure));
      importingNow.current = false;
      setImporting(false);
    }
  };

  const listed = !loading && error === null && hosts.length > 0;
  return (
    <div className="hl-overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="hl-panel" role="dialog" aria-modal="true" aria-label={t('sshImport.title')}>
        <header>
          <h2>{t('sshImport.title')}</h2>
          <p className="hl-muted">{t('sshImport.subtitle')}</p>
        </header>
        {listed && (
          <div className="hl-toolbar">
            <button type="button" className="hl-button" onClick={() => setTicked(allTicked ? new Set() : new Set(hosts.map((_, index) => index)))}>
              {allTicked ? t('sshImport.deselectAll') : t('sshImport.selectAll')}
            </button>
            <button type="button" className="hl-button" onClick={() => void load()}>
              {t('sshImport.refresh')}
            </button>
            <span className="hl-muted">{t('sshImport.selected', { count: ticked.size })}</span>
          </div>
        )}
        {loading && <p className="hl-muted">{t('sshImport.loading')}</p>}
        {!loading && error !== null && <p className="hl-notice" role="alert">{t('sshImport.error', { message: error })}</p>}
        {!loading && error === null && hosts.length === 0 && <p className="hl-muted">{t('sshImport.empty')}</p>}
        {listed && (
          <ul className="hl-list">
            {hosts.map((host, index) => (
              <li key={index} className="hl-row" data-host={host.host}>
                <input type="checkbox" aria-label={host.host} checked={ticked.has(index)} onChange={() => toggle(index)} />
                <div className="hl-main">
                  <div>
                    <strong>{host.host}</strong>
                    {isWildcard(host) && <span className="hl-badge">{t('sshImport.wildcard')}</span>}
                  </div>
                  <div className="hl-muted">
                    {detailText(host)}
                    {typeof host.identity_file === 'string' && host.identity_file !== '' && (
                      <span className="hl-badge" title={host.identity_file}>
                        {shortPath(host.identity_file)}
                      </span>
                    )}
                    {typeof host.proxy_jump === 'string' && host.proxy_jump !== '' && (
                      <span className="hl-badge">{t('sshImport.jumpVia', { host: host.proxy_jump })}</span>
                    )}
                  </div>
                </div>
              </li>
            ))}
          </ul>
        )}
        <p className="hl-muted">{t('sshImport.hint')}</p>
        <footer className="hl-footer">
          <span className="hl-spacer" />
          <button type="button" className="hl-button" onClick={onClose}>
            {t('settings.cancel')}
          </button>
          <button
            type="button"
            className="hl-button hl-primary"
            data-action="ssh-import"
            disabled={ticked.size === 0 || importing || loading}
            onClick={() => void runImport()}
          >
            {importing ? t('sshImport.importing') : t('sshImport.import')}
          </button>
        </footer>
      </div>
    </div>
  );
}
