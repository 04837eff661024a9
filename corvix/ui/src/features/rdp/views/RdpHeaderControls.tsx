import { useTranslation } from '../../../i18n/LanguageProvider';
import type { TabConfig } from '../../../model/types';
import { enterRdpFullscreen } from '../store/rdpFullscreen';
import { Icon } from '../../../components/Icon';

/** The terminal header's fullscreen button of an RDP tab. */
export function RdpHeaderControls({ tab }: { tab: TabConfig }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="rdp-fullscreen-button" title={t('rdp.enterFullscreen')} onClick={() => void enterRdpFullscreen(tab.id)}>
      <Icon name="fullscreen" />
    </button>
  );
}
