import { useTranslation } from '../../../i18n/LanguageProvider';
import { driveName, driveTypeKey } from '../logic/drives';
import { sizeText, typeOf, type LocalEntry } from '../logic/entries';
import { isDriveRoot, localParent } from '../logic/paths';
import { LOCAL_COLUMNS, ListHeads } from './ListHeads';
import { usePaneActions, usePaneEnv, usePaneView } from './paneEnv';
import { EmptyText, EntryRow, isParent, PARENT_ROW, parentRow, useDropClass, type Parent } from './PaneRows';
import { VirtualRows } from './VirtualRows';
import { Icon } from '../../../components/Icon';

/** The local side: its path bar and commands, then the drives or the folder's rows. */
export function LocalSide() {
  const { t } = useTranslation();
  const { store } = usePaneEnv();
  const actions = usePaneActions();
  const { listLocal, showThisPc, openMenu } = actions;
  const { state, sides, isBusy, canUpload, uploadCount } = usePaneView();
  const dropClass = useDropClass();
  const { localPath, localField, drives, listing, band, sort } = state;
  const { local } = sides;
  const atDriveRoot = isDriveRoot(localPath);
  const rows: (LocalEntry | Parent)[] = localPath && !atDriveRoot && localPath !== '/' ? [PARENT_ROW, ...local.rows] : local.rows;
  const localUp = () => (atDriveRoot ? void showThisPc() : void listLocal(localParent(localPath)));

  const row = (entry: LocalEntry | Parent) => {
    if (isParent(entry)) return parentRow(localUp, t('sftp.upTip'));
    const type = typeOf(entry.name, entry.is_dir);
    return (
      <EntryRow
        key={entry.path}
        side="local"
        row={entry}
        parts={{
          id: entry.path,
          data: { 'data-path': entry.path },
          folder: entry.path,
          onDragStart: (event) => actions.onLocalDragStart(event, entry),
          onOpen: () => entry.is_dir && void listLocal(entry.path),
          menu: () => actions.localRowMenu(entry),
          columns: <span className="fm-col-type">{entry.is_dir ? t('sftp.folder') : type ?? t('sftp.file')}</span>,
        }}
      />
    );
  };

  return (
    <div className={`fm-side fm-local${dropClass('local', localPath)}`} onMouseDown={actions.onLocalMouseDown} {...(localPath ? actions.dropHandlers('local', localPath) : {})} onDragLeave={(event) => !event.currentTarget.contains(event.relatedTarget as Node) && store.setState({ dropTarget: null })}>
      <div className="fm-side-title" title={t('sftp.sideTip')}>
        <strong>{t('sftp.local')}</strong>
        <button type="button" disabled={isBusy} title={atDriveRoot ? t('sftp.thisPc') : t('sftp.upTip')} onClick={localUp}>↑</button>
        <input className="fm-path" aria-label={t('sftp.localPath')} value={localField} onChange={(event) => store.setState({ localField: event.target.value })} onKeyDown={(event) => event.key === 'Enter' && void listLocal(localField)} />
        <button type="button" disabled={isBusy} onClick={() => void listLocal(localField)}>→</button>
        <button type="button" disabled={isBusy} onClick={(event) => { event.stopPropagation(); void actions.drivesMenu(event); }}><Icon name="caretDown" /></button>
        <button type="button" disabled={isBusy || !localPath} title={t('sftp.newFolder')} onClick={actions.newLocalFolder}>+</button>
        <button type="button" disabled={!canUpload} onClick={actions.uploadSelection}>{t('sftp.transfer')}{uploadCount}</button>
        <button type="button" disabled={isBusy || !local.highlighted} onClick={() => local.highlighted && actions.deleteLocal(local.highlighted)}>{t('sftp.delete')}</button>
      </div>
      {localPath === '' ? (
        <div className="fm-rows fm-drives">
          {drives.length === 0 ? <p className="fm-empty">{t('sftp.chooseLocalFolder')}</p> : drives.map((drive) => (
            <div key={drive.path} className="fm-row" onDoubleClick={() => void listLocal(drive.path)}>
              <span className="fm-icon" data-kind="drive">{drive.letter}</span>
              <span className="fm-name">{driveName(drive, t)}</span>
              <span className="fm-col-size">{drive.free !== null && drive.total !== null ? `${sizeText(drive.free)} / ${sizeText(drive.total)}` : ''}</span>
              <span className="fm-col-type">{t(driveTypeKey(drive))}</span>
            </div>
          ))}
        </div>
      ) : (
        <>
          <ListHeads columns={LOCAL_COLUMNS} order={sort.local} onOrder={(order) => state.setSort('local', order)} total={local.rows.length} checked={local.checked.length} onToggle={() => state.toggleAll('local')} />
          <VirtualRows items={listing === 'local' ? [] : rows} row={row} label={localPath} handlers={{ onContextMenu: (event) => openMenu(event, actions.localAreaMenu()) }}>
            <EmptyText side="local" count={local.rows.length} />
          </VirtualRows>
          {band && <div className="fm-band" style={{ top: Math.min(band.y0, band.y1) - band.top, height: Math.abs(band.y1 - band.y0) }} />}
        </>
      )}
    </div>
  );
}
