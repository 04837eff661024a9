import { Icon } from '../../../components/Icon';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { usePlainPicture } from '../store/plainPicture';
import './desk.css';

/** Beside a desk tab's name while its picture comes over plain TCP: "Not encrypted". */
export function PlainPictureMark({ tabId }: { tabId: string }) {
  const { t } = useTranslation();
  if (!usePlainPicture(tabId)) return null;
  return (
    <span className="desk-plain-mark" title={t('desk.plainPictureHint')}>
      <Icon name="warning" />
      <span>{t('desk.plainPictureMark')}</span>
    </span>
  );
}
