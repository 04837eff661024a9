// The sentences that name a rejected host key's server, for the trust dialogs
// and for the pane's failure notice (the wire code is never shown).
import type { Translate } from '../../../i18n/translate';
import type { TabConfig } from '../../../model/types';
import { hostKeyError, rejectedAddress, type HostKeyError } from './hostKeyTrust';

/** "the target host 10.0.0.5:22" or "jump host #1 (bastion:22)". */
export function hostKeyServer(t: Translate, tab: Pick<TabConfig, 'sshHost' | 'sshPort'>, error: HostKeyError, message: string): string {
  const address = rejectedAddress(tab, message) ?? '?';
  return error.jumpHost
    ? t('sshHostKeyChanged.jumpHost', { hop: error.hop ?? '?', address })
    : t('sshHostKeyChanged.targetHost', { address });
}

/** The text a failed start shows: a sentence for a refused host key, else the message itself. */
export function startFailureText(t: Translate, tab: Pick<TabConfig, 'shellType' | 'sshHost' | 'sshPort'>, message: string): string {
  const error = tab.shellType === 'ssh' ? hostKeyError(message) : null;
  if (!error) return message;
  const server = hostKeyServer(t, tab, error, message);
  return t(error.changed ? 'sshHostKey.changedRefused' : 'sshHostKey.refused', { server, fingerprint: error.fingerprint });
}
