import { useTranslation } from '../../../i18n/LanguageProvider';
import { nextSort, type SortField, type SortOrder } from '../logic/entries';
import { Icon } from '../../../components/Icon';

export const LOCAL_COLUMNS: [SortField, string][] = [
  ['name', 'sftp.colName'],
  ['size', 'sftp.colSize'],
  ['type', 'sftp.colType'],
  ['modified', 'sftp.colModified'],
];
export const REMOTE_COLUMNS: [SortField, string][] = [
  ['name', 'sftp.colName'],
  ['size', 'sftp.colSize'],
  ['permissions', 'sftp.colPermissions'],
  ['owner', 'sftp.colOwner'],
  ['modified', 'sftp.colModified'],
];

function SortHead({ field, label, order, onSort }: { field: SortField; label: string; order: SortOrder; onSort(field: SortField): void }) {
  return (
    <button type="button" className={`fm-head fm-col-${field}`} onClick={() => onSort(field)}>
      {label}
      {order.field === field && <> <Icon name={order.direction === 'asc' ? 'caretUp' : 'caretDown'} /></>}
    </button>
  );
}

function HeadCheck({ total, checked, onToggle, title }: { total: number; checked: number; onToggle(): void; title: string }) {
  return (
    <input
      type="checkbox"
      className="fm-check"
      title={title}
      disabled={total === 0}
      checked={total > 0 && checked === total}
      ref={(element) => {
        if (element) element.indeterminate = checked > 0 && checked < total;
      }}
      onChange={onToggle}
    />
  );
}

/** One side's head row: the select-all box and a sorting button per column. */
export function ListHeads({ columns, order, onOrder, total, checked, onToggle }: {
  columns: [SortField, string][];
  order: SortOrder;
  onOrder(order: SortOrder): void;
  total: number;
  checked: number;
  onToggle(): void;
}) {
  const { t } = useTranslation();
  return (
    <div className="fm-heads">
      <HeadCheck total={total} checked={checked} onToggle={onToggle} title={t('sftp.selectAll')} />
      {columns.map(([field, label]) => (
        <SortHead key={field} field={field} label={t(label)} order={order} onSort={(chosen) => onOrder(nextSort(order, chosen))} />
      ))}
    </div>
  );
}
