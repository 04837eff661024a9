import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import type { RdpPaneState } from '../logic/rdpPaneSession';
import { isLoopbackHost, rdpHostLabel } from '../logic/rdpTarget';
import type { TunnelError } from '../store/tunnelErrors';
import { Icon, type IconName } from '../../../components/Icon';

type CardState = Exclude<RdpPaneState, 'connected'>;

const BADGE: Record<CardState, string> = {
  idle: 'rdp.stIdle',
  connecting: 'rdp.stConnecting',
  error: 'rdp.stError',
  disconnected: 'rdp.stOff',
};
const TITLE: Record<CardState, string> = {
  idle: 'rdp.idleTitle',
  connecting: 'rdp.connecting',
  error: 'rdp.connectFailed',
  disconnected: 'rdp.disconnected',
};
const ICON: Record<Exclude<CardState, 'connecting'>, IconName> = { idle: 'monitor', error: 'warning', disconnected: 'power' };

export interface RdpStateCardProps {
  tab: TabConfig;
  state: CardState;
  message: string;
  tunnelError: TunnelError | null;
  onConnect(): void;
}

/** What the pane shows while no remote desktop is showing. */
export function RdpStateCard({ tab, state, message, tunnelError, onConnect }: RdpStateCardProps) {
  const { t } = useTranslation();
  const host = (tab.rdpHost ?? '').trim();
  const label = rdpHostLabel(tab);
  const hint = state === 'idle' || !host ? t(host ? 'rdp.idleHint' : 'rdp.noHost') : '';
  const errorText = tunnelError ? tunnelError.message || t('rdp.connectFailed') : state === 'error' ? message : '';
  const lowerHint = tunnelError
    ? t('rdp.relayFailedHint')
    : state === 'error' && host && !isLoopbackHost(host)
      ? t('rdp.directFailedHint')
      : '';
  return (
    <div className="rdp-state-card" data-state={state} role="status">
      <span className="rdp-state-badge">{t(BADGE[state])}</span>
      <span className="rdp-state-icon" aria-hidden="true">
        {state === 'connecting' ? <span className="rdp-spinner" /> : <Icon name={ICON[state]} />}
      </span>
      <h2 className="rdp-state-title">{t(TITLE[state])}</h2>
      {hint && <p className="rdp-state-hint">{hint}</p>}
      {label && <span className="rdp-host-chip">{label}</span>}
      {errorText && <p className="rdp-state-error">{errorText}</p>}
      {lowerHint && <p className="rdp-state-lower-hint">{lowerHint}</p>}
      {state !== 'connecting' && (
        <button type="button" className="rdp-connect" disabled={!host} onClick={onConnect}>
          {t(state === 'idle' ? 'rdp.connect' : 'rdp.reconnect')}
        </button>
      )}
    </div>
  );
}
