import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { Locale } from '../../../i18n/locales';
import { pageStorage } from '../../workspace';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import { AppearancePage } from './AppearancePage';
import { RecordingPage, SessionLogPage } from './CapturePages';
import { DataPage, DiagnosticsPage, EditorPage, GeneralPage, SupportPage } from './GeneralPages';
import { KeybindingsPage } from './KeybindingsPage';
import { SnippetsPage } from './SnippetsPage';
import { PREF, readPref, writePref } from '../logic/terminalPrefs';
import { VddPage } from './VddPage';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

export const SETTINGS_PAGES = [
  'general',
  'appearance',
  'snippets',
  'keybindings',
  'editor',
  'data',
  'sessionLog',
  'recording',
  'vdd',
  'support',
  'diagnostics',
] as const;
export type SettingsPage = (typeof SETTINGS_PAGES)[number];

export const PRIVACY_POLICY_URL = 'https://zembrik.example/privacy';
const SAVED_NOTICE_MS = 2400;
const DIAG_CLICK_GAP_MS = 2000;
const DIAG_CLICKS = 5;
const DIAG_STATUS_MS = 2500;

export interface AppSettingsProps {
  language: string;
  supportedLanguages: readonly Locale[];
  theme: string;
  version: string | null;
  onLanguageChange(language: string): void;
  onThemeChange(theme: string): void;
  onImport(): void;
  onExport(): void;
  onClose(): void;
}

/** Counts quick clicks; the fifth within 2 seconds of each other flips the desk diagnostics flag. */
export function createDiagClickCounter(now: () => number = Date.now) {
  let count = 0;
  let last = -Infinity;
  return (): boolean => {
    const at = now();
    count = at - last > DIAG_CLICK_GAP_MS ? 1 : count + 1;
    last = at;
    if (count < DIAG_CLICKS) return false;
    count = 0;
    return true;
  };
}

export function AppSettings(props: AppSettingsProps) {
  useEscapeClose(props.onClose);
  const { t } = useTranslation();
  const [page, setPage] = useState<SettingsPage>('general');
  const [drilled, setDrilled] = useState(false);
  const [saved, setSaved] = useState(false);
  const [diagStatus, setDiagStatus] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const diagClick = useRef(createDiagClickCounter());
  const diagTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const all = timers.current;
    return () => {
      all.forEach(clearTimeout);
      if (diagTimer.current !== null) clearTimeout(diagTimer.current);
    };
  }, []);

  const noteSaved = () => {
    setSaved(true);
    const timer = setTimeout(() => setSaved(false), SAVED_NOTICE_MS);
    timers.current.add(timer);
  };

  const onVersionClick = () => {
    if (!diagClick.current()) return;
    const on = readPref(pageStorage, PREF.deskDiag) !== '1';
    writePref(pageStorage, PREF.deskDiag, on ? '1' : '0', false);
    window.dispatchEvent(new Event('zembrik:desk-diag'));
    setDiagStatus(t(on ? 'appSettings.deskDiagOn' : 'appSettings.deskDiagOff'));
    if (diagTimer.current !== null) clearTimeout(diagTimer.current);
    diagTimer.current = setTimeout(() => setDiagStatus(null), DIAG_STATUS_MS);
  };

  const versionText = props.version ? `v${props.version}` : '—';
  const content = (() => {
    switch (page) {
      case 'general':
        return <GeneralPage {...props} versionText={versionText} onSaved={noteSaved} />;
      case 'appearance':
        return <AppearancePage theme={props.theme} onThemeChange={props.onThemeChange} onSaved={noteSaved} />;
      case 'snippets':
        return <SnippetsPage onSaved={noteSaved} />;
      case 'keybindings':
        return <KeybindingsPage />;
      case 'editor':
        return <EditorPage onSaved={noteSaved} />;
      case 'data':
        return <DataPage onImport={props.onImport} onExport={props.onExport} />;
      case 'sessionLog':
        return <SessionLogPage />;
      case 'recording':
        return <RecordingPage />;
      case 'vdd':
        return <VddPage />;
      case 'support':
        return <SupportPage />;
      case 'diagnostics':
        return <DiagnosticsPage />;
    }
  })();

  return (
    <div className="overlay" {...overlayHole}>
      <div className={`dialog app-settings${drilled ? ' drilled' : ''}`} role="dialog" aria-label={t('appSettings.title')}>
        <PanelCloseButton onClick={props.onClose} />
        <aside className="settings-sidebar">
          <button type="button" className="back-home" onClick={props.onClose}>
            ← {t('mobile.backHome')}
          </button>
          <div className="settings-brand">
            <span className="brand-mark">{t('appSettings.productName').charAt(0)}</span>
            <div>
              <div className="brand-title">{t('appSettings.title')}</div>
              <div className="brand-subtitle">{t('appSettings.subtitle')}</div>
            </div>
          </div>
          <ul className="settings-pages">
            {SETTINGS_PAGES.map((id) => (
              <li key={id}>
                <button
                  type="button"
                  data-page={id}
                  className={id === page ? 'active' : ''}
                  onClick={() => {
                    setPage(id);
                    setDrilled(true);
                  }}
                >
                  {t(`appSettings.${id}`)}
                </button>
              </li>
            ))}
          </ul>
          <footer className="settings-footer">
            <span>{t('appSettings.productName')}</span>
            <button type="button" className="version-button" onClick={onVersionClick}>
              {versionText}
            </button>
            {diagStatus && <div className="diag-status">{diagStatus}</div>}
          </footer>
        </aside>
        <section className="settings-content" data-page={page}>
          <header>
            <button type="button" className="back" onClick={() => setDrilled(false)}>
              ← {t('mobile.back')}
            </button>
            <h2>{t(`appSettings.${page}`)}</h2>
            <p>{t(`appSettings.${page}Description`)}</p>
            {saved && <span className="saved-notice">{t('appSettings.saved')}</span>}
          </header>
          <div className="settings-page">{content}</div>
          <footer>
            <a
              href={PRIVACY_POLICY_URL}
              onClick={(event) => {
                event.preventDefault();
                window.open(PRIVACY_POLICY_URL, '_blank', 'noopener,noreferrer');
              }}
            >
              {t('appSettings.privacyPolicy')}
            </a>
          </footer>
        </section>
      </div>
    </div>
  );
}
