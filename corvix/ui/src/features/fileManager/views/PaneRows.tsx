import type { DragEvent, ReactNode } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { iconKind, modifiedText, shownName, sizeText, type LocalEntry, type RemoteEntry } from '../logic/entries';
import type { Side } from '../store/paneStore';
import type { MenuItem } from '../logic/menuItem';
import { usePaneActions, usePaneState } from './paneEnv';

export type Parent = { parent: true; name: '..' };
export const PARENT_ROW: Parent = { parent: true, name: '..' };
export const isParent = (row: unknown): row is Parent => (row as Parent).parent === true;

/** The ` fm-drop` class of a side or folder row that a drag now hovers. */
export function useDropClass() {
  const { dropTarget } = usePaneState();
  return (side: Side, folder: string) => (dropTarget?.side === side && dropTarget.folder === folder ? ' fm-drop' : '');
}

/** What the list shows while it loads or when the folder is empty. */
export function EmptyText({ side, count }: { side: Side; count: number }): ReactNode {
  const { t } = useTranslation();
  const { listing } = usePaneState();
  return listing === side ? <p className="fm-empty">{t('sftp.loading')}</p> : count === 0 ? <p className="fm-empty">{t('sftp.emptyFolder')}</p> : null;
}

export const parentRow = (up: () => void, title?: string) => (
  <div key=".." className="fm-row fm-parent" title={title} onDoubleClick={up}>
    <span className="fm-check" />
    <span className="fm-icon" data-kind="folder" />
    <span className="fm-name">..</span>
  </div>
);

// What one side's row adds to the shared row: `id` keys it in that side's
// selection, `folder` is where a drop on it goes.
export interface RowParts {
  id: string;
  data: { 'data-path': string } | { 'data-name': string };
  title?: string;
  folder: string;
  onDragStart(event: DragEvent): void;
  onOpen(): void;
  menu(): MenuItem[];
  columns: ReactNode;
}

/** A listed entry: highlighted and checked by a click, a drop target when a folder. */
export function EntryRow({ side, row, parts }: { side: Side; row: LocalEntry | RemoteEntry; parts: RowParts }) {
  const { high: highs, checked: checks, setHigh, toggleChecked } = usePaneState();
  const { dropHandlers, openMenu } = usePaneActions();
  const dropClass = useDropClass();
  const high = highs[side];
  const checked = checks[side];
  const { id } = parts;
  return (
    <div
      role="option"
      aria-selected={id === high}
      {...parts.data}
      title={parts.title}
      className={`fm-row${id === high ? ' fm-high' : ''}${checked.has(id) ? ' fm-checked' : ''}${row.is_dir ? dropClass(side, parts.folder) : ''}`}
      draggable
      onDragStart={parts.onDragStart}
      {...(row.is_dir ? dropHandlers(side, parts.folder) : {})}
      onClick={() => {
        setHigh(side, id);
        toggleChecked(side, id);
      }}
      onDoubleClick={parts.onOpen}
      onContextMenu={(event) => openMenu(event, parts.menu())}
    >
      <input
        type="checkbox"
        className="fm-check"
        checked={checked.has(id)}
        onClick={(event) => event.stopPropagation()}
        onChange={() => toggleChecked(side, id)}
      />
      <span className="fm-icon" data-kind={iconKind(row.name, row.is_dir)} />
      <span className="fm-name">{shownName(row)}</span>
      <span className="fm-col-size">{row.is_dir ? '' : sizeText(row.size)}</span>
      {parts.columns}
      <span className="fm-col-modified">{modifiedText(row.modified)}</span>
    </div>
  );
}
