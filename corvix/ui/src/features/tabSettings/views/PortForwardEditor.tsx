import type { Translate } from '../../../i18n/translate';
import type { SshPortForward } from '../../../model/types';
import { FORWARD_TYPES, forwardPlaceholders, forwardPort, newForwardRow, replaceRow, withoutRow } from '../logic/editorRows';
import { Check, Section, Select } from '../../../components/fields';

const TYPE_LABELS: Record<string, string> = {
  local: 'settings.sshForwardLocal',
  remote: 'settings.sshForwardRemote',
  dynamic: 'settings.sshForwardDynamic',
};

const portText = (port: number | undefined) => (port === undefined ? '' : String(port));

export function PortForwardEditor({ t, rows, onChange }: { t: Translate; rows: SshPortForward[]; onChange(rows: SshPortForward[]): void }) {
  const change = (id: string, changes: Partial<SshPortForward>) => onChange(replaceRow(rows, id, changes));
  return (
    <Section
      title={t('settings.sshForwardTitle')}
      action={
        <button type="button" className="ts-button" onClick={() => onChange([...rows, newForwardRow()])}>
          {t('settings.sshForwardAdd')}
        </button>
      }
    >
      {rows.length === 0 && <p className="ts-hint">{t('settings.sshForwardEmpty')}</p>}
      {rows.map((row) => {
        const keys = forwardPlaceholders(row.type);
        return (
          <div className="ts-row" key={row.id} data-forward-id={row.id}>
            <Check checked={row.enabled} onChange={(enabled) => change(row.id, { enabled })} title={t('settings.expectEnabledTitle')} />
            <Select
              value={row.type}
              options={FORWARD_TYPES.map((type) => ({ value: type, label: t(TYPE_LABELS[type]) }))}
              onChange={(type) => change(row.id, { type })}
            />
            <input
              className="ts-input ts-port"
              type="number"
              value={portText(row.localPort)}
              placeholder={t(keys.localPort)}
              onChange={(event) => change(row.id, { localPort: forwardPort(event.target.value) })}
            />
            {keys.showsRemote && (
              <>
                <input
                  className="ts-input"
                  value={row.remoteHost ?? ''}
                  placeholder={t(keys.remoteHost)}
                  spellCheck={false}
                  onChange={(event) => change(row.id, { remoteHost: event.target.value })}
                />
                <input
                  className="ts-input ts-port"
                  type="number"
                  value={portText(row.remotePort)}
                  placeholder={t(keys.remotePort)}
                  onChange={(event) => change(row.id, { remotePort: forwardPort(event.target.value) })}
                />
              </>
            )}
            <button type="button" className="ts-button" onClick={() => onChange(withoutRow(rows, row.id))}>
              {t('settings.sshForwardRemove')}
            </button>
          </div>
        );
      })}
      <p className="ts-hint">{t('settings.sshForwardHint')}</p>
    </Section>
  );
}
