import { Icon } from '../../components/Icon';
import { overlayHole } from '../../components/overlayHole';
import { useTranslation } from '../../i18n/LanguageProvider';
import { useWorkspace } from '../../features/workspace';
import { setLayout, useLayout } from '../store/layoutStore';

const CREDENTIAL_STORE_UNAVAILABLE = 'credential store unavailable';

/**
 * The last failed save of the workspace; with no credential store, what that
 * means for saved passwords. Over a tab it sits in the free middle of the
 * tab's header, so it covers none of the pane's buttons and the panes keep
 * their place; on the home view it floats at the top. Closing it hides that
 * failure until a different one comes.
 */
export function PersistWarning({ inHeader }: { inHeader: boolean }) {
  const { t } = useTranslation();
  const error = useWorkspace((state) => state.lastPersistError);
  const closed = useLayout((state) => state.closedPersistWarning);
  if (error === null || error === closed) return null;
  const text = error.includes(CREDENTIAL_STORE_UNAVAILABLE)
    ? t('persist.credentialStoreUnavailable')
    : t('persist.saveFailed', { message: error });
  return (
    <div
      className={inHeader ? 'persist-warning in-header' : 'persist-warning floating'}
      role="alert"
      data-testid="persist-warning"
      title={text}
      {...(inHeader ? {} : overlayHole)}
    >
      <Icon name="warning" />
      <span className="persist-warning-text">{text}</span>
      <button
        type="button"
        className="persist-warning-close"
        aria-label={t('app.panelClose')}
        title={t('app.panelClose')}
        onClick={() => setLayout({ closedPersistWarning: error })}
      >
        <Icon name="close" />
      </button>
    </div>
  );
}
