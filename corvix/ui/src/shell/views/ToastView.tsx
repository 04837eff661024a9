import { useState } from 'react';
import { corvix } from '../../api';
import { useTranslation } from '../../i18n/LanguageProvider';
import { dismissToast, scheduleToastEnd, useLayout } from '../store/layoutStore';
import { toastFailure } from '../store/tabActions';
import { Icon } from '../../components/Icon';
import { overlayHole } from '../../components/overlayHole';

const AFTER_MENU_MS = 5000;

/** The floating toast; one with a file path offers the file's actions. */
export function ToastView() {
  const { t } = useTranslation();
  const toast = useLayout((state) => state.toast);
  const [menuOpen, setMenuOpen] = useState(false);
  if (!toast) return null;
  const path = toast.openPath;
  const toggleMenu = () => {
    const open = !menuOpen;
    setMenuOpen(open);
    scheduleToastEnd(open ? null : AFTER_MENU_MS);
  };
  const run = (call: () => Promise<unknown>) => () => {
    setMenuOpen(false);
    scheduleToastEnd(AFTER_MENU_MS);
    void call().catch(toastFailure);
  };
  return (
    <div className={`toast ${toast.type}`} role="status" {...overlayHole}>
      <span className="toast-message">{toast.message}</span>
      {path && (
        <span className="toast-open">
          <button type="button" onClick={toggleMenu}>
            {t('common.open')} <Icon name="caretDown" />
          </button>
          {menuOpen && (
            <ul className="menu" {...overlayHole}>
              <li>
                <button type="button" onClick={run(() => corvix.openPath(path))}>
                  {t('terminal.recOpenFile')}
                </button>
              </li>
              <li>
                <button type="button" onClick={run(() => corvix.revealPath(path))}>
                  {t('terminal.recOpenFolder')}
                </button>
              </li>
              <li>
                <button type="button" onClick={run(() => corvix.copyText(path))}>
                  {t('terminal.recCopyPath')}
                </button>
              </li>
            </ul>
          )}
        </span>
      )}
      <button type="button" className="toast-close" title={t('common.close')} onClick={dismissToast}>
        <Icon name="close" />
      </button>
    </div>
  );
}
