import { useTranslation } from '../i18n/LanguageProvider';
import { Icon } from './Icon';

export function PanelCloseButton({ onClick, label }: { onClick(): void; label?: string }) {
  const { t } = useTranslation();
  const text = label ?? t('app.panelClose');
  return (
    <button type="button" className="panel-close" aria-label={text} title={text} onClick={onClick}>
      <Icon name="close" />
    </button>
  );
}
