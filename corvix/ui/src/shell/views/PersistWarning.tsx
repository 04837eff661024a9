import { overlayHole } from '../../components/overlayHole';
import { useTranslation } from '../../i18n/LanguageProvider';
import { useWorkspace } from '../../features/workspace';

const CREDENTIAL_STORE_UNAVAILABLE = 'credential store unavailable';

/**
 * The last failed save of the workspace; with no credential store, what that
 * means for saved passwords. It lies over the session area instead of taking
 * room from it, so the panes keep their size when it comes and the embedded
 * viewers leave a hole for it.
 */
export function PersistWarning() {
  const { t } = useTranslation();
  const error = useWorkspace((state) => state.lastPersistError);
  if (error === null) return null;
  const text = error.includes(CREDENTIAL_STORE_UNAVAILABLE)
    ? t('persist.credentialStoreUnavailable')
    : t('persist.saveFailed', { message: error });
  return (
    <div className="persist-warning" role="alert" data-testid="persist-warning" {...overlayHole}>
      ⚠ {text}
    </div>
  );
}
