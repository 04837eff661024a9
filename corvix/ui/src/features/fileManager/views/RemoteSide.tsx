import { useTranslation } from '../../../i18n/LanguageProvider';
import { canPaste } from '../logic/clipboard';
import { shownName, sizeText, type RemoteEntry } from '../logic/entries';
import { remoteJoin, remoteParent } from '../logic/paths';
import { ListHeads, REMOTE_COLUMNS } from './ListHeads';
import { usePaneActions, usePaneEnv, usePaneView } from './paneEnv';
import { EmptyText, EntryRow, isParent, PARENT_ROW, parentRow, useDropClass, type Parent } from './PaneRows';
import { VirtualRows } from './VirtualRows';
import { Icon } from '../../../components/Icon';

/** The remote side: its path bar and commands, then the folder's rows. */
export function RemoteSide() {
  const { t } = useTranslation();
  const { store, connected } = usePaneEnv();
  const actions = usePaneActions();
  const { listRemote, openMenu } = actions;
  const { state, sides, isBusy, canUpload, canDownload, uploadCount } = usePaneView();
  const dropClass = useDropClass();
  const { remotePath, remoteField, listing, sort, clipboard } = state;
  const { remote } = sides;
  const rows: (RemoteEntry | Parent)[] = remotePath !== '/' && remotePath.trim() !== '' ? [PARENT_ROW, ...remote.rows] : remote.rows;
  const checkedCount = remote.checked.length;
  const noTarget = checkedCount === 0 && !remote.highlighted;

  const row = (entry: RemoteEntry | Parent) => {
    if (isParent(entry)) return parentRow(() => void listRemote(remoteParent(remotePath)));
    const full = remoteJoin(remotePath, entry.name);
    return (
      <EntryRow
        key={entry.name}
        side="remote"
        row={entry}
        parts={{
          id: entry.name,
          data: { 'data-name': entry.name },
          title: [shownName(entry), entry.is_dir ? '' : sizeText(entry.size), entry.permissions ?? '', entry.owner ?? ''].join('\n'),
          folder: full,
          onDragStart: (event) => actions.onRemoteDragStart(event, entry),
          onOpen: () => (entry.is_dir ? void listRemote(full) : actions.openEdit(entry)),
          menu: () => actions.remoteRowMenu(entry),
          columns: (
            <>
              <span className="fm-col-permissions">{entry.permissions ?? ''}</span>
              <span className="fm-col-owner">{entry.owner ?? ''}</span>
            </>
          ),
        }}
      />
    );
  };

  return (
    <div className={`fm-side fm-remote${dropClass('remote', remotePath)}`} onMouseDown={() => store.setState({ lastSide: 'remote' })} {...actions.dropHandlers('remote', remotePath)} onDragLeave={(event) => !event.currentTarget.contains(event.relatedTarget as Node) && store.setState({ dropTarget: null })}>
      <div className="fm-side-title" title={t('sftp.sideTip')}>
        <strong>{t('sftp.remote')}</strong>
        <button type="button" disabled={isBusy} onClick={() => void listRemote(remoteParent(remotePath))}>↑</button>
        <input className="fm-path" aria-label={t('sftp.remotePath')} value={remoteField} onChange={(event) => store.setState({ remoteField: event.target.value })} onKeyDown={(event) => event.key === 'Enter' && void listRemote(remoteField)} />
        <button type="button" disabled={isBusy} onClick={() => void listRemote(remoteField)}>→</button>
        <button type="button" disabled={isBusy} title={t('sftp.quickPaths')} onClick={(event) => { event.stopPropagation(); actions.quickPaths(event); }}><Icon name="caretDown" /></button>
        <button type="button" disabled={!canUpload} onClick={actions.uploadSelection}>{t('sftp.upload')}{uploadCount}</button>
        <button type="button" disabled={!canDownload} onClick={actions.downloadSelection}>{t('sftp.download')}</button>
        <button type="button" disabled={!canDownload} onClick={actions.downloadSelection}>{t('sftp.transfer')}</button>
        <button type="button" disabled={isBusy || noTarget} onClick={actions.deleteRemoteChecked}>
          {t('sftp.delete')}{checkedCount > 0 ? ` (${checkedCount})` : ''}
        </button>
        <button type="button" disabled={isBusy || noTarget} title={t('sftp.copyTip')} onClick={() => actions.putOnClipboard('copy', null)}>
          {t('sftp.copy')}{checkedCount > 1 ? ` (${checkedCount})` : ''}
        </button>
        <button type="button" disabled={isBusy || !canPaste(clipboard, connected, remotePath)} title={clipboard && clipboard.sourcePath === remotePath ? t('sftp.pasteSameFolderTip') : t('sftp.pasteTip')} onClick={actions.paste}>
          {t('sftp.paste')}{clipboard && clipboard.items.length > 1 ? ` (${clipboard.items.length})` : ''}
        </button>
      </div>
      <ListHeads columns={REMOTE_COLUMNS} order={sort.remote} onOrder={(order) => state.setSort('remote', order)} total={remote.rows.length} checked={checkedCount} onToggle={() => state.toggleAll('remote')} />
      <VirtualRows items={listing === 'remote' ? [] : rows} row={row} label={remotePath} handlers={{ onContextMenu: (event) => openMenu(event, actions.remoteAreaMenu()) }}>
        <EmptyText side="remote" count={remote.rows.length} />
      </VirtualRows>
    </div>
  );
}
