import { useTranslation } from '../../../i18n/LanguageProvider';
import { pageStorage } from '../../workspace';
import { markAnnouncementRead } from '../logic/serviceNotices';
import { noticeStore, useNotices } from '../store/startupChecks';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';
import { useEscapeClose } from '../../../components/escapeClose';

/** Shows an announcement once; the button and a click beside the dialog both mark it read. */
export function AnnouncementDialog() {
  const { t } = useTranslation();
  const announcement = useNotices((state) => state.announcement);
  const done = () => {
    if (announcement) markAnnouncementRead(announcement, pageStorage);
    noticeStore.setState({ announcement: null });
  };
  useEscapeClose(done, announcement !== null);
  if (!announcement) return null;
  const title = announcement.title !== '' ? announcement.title : t('announcement.title');
  return (
    <div className="overlay dimmed" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && done()}>
      <div className="dialog announcement" role="dialog" aria-label={title}>
        <header>
          <span className="badge">
            <Icon name="announce" />
          </span>
          <h2>{title}</h2>
        </header>
        {announcement.updatedAt !== '' && <div className="announcement-date">{announcement.updatedAt}</div>}
        <div className="announcement-body">
          {announcement.content.split(/\r?\n/).map((paragraph, index) => (
            <p key={index}>{paragraph}</p>
          ))}
        </div>
        <button type="button" className="primary" onClick={done}>
          {t('announcement.gotIt')}
        </button>
      </div>
    </div>
  );
}
