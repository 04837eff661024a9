import { useTranslation } from '../i18n/LanguageProvider';

export function PanelCloseButton({ onClick, label }: { onClick(): void; label?: string }) {
  const { t } = useTranslation();
  const text = label ?? t('app.panelClose');
  return (
    <button type="button" className="panel-close" aria-label={text} title={text} onClick={onClick}>
      ×
    </button>
  );
}
