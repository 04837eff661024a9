import { useEffect, useState } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import type { Locale } from '../../../i18n/locales';
import { readRestoreMode, RESTORE_MODE_KEY, type RestoreMode } from '../../workspace';
import { pageStorage } from '../../workspace';
import { AutolaunchSetting } from './AutolaunchSetting';
import { Note, SettingRow } from './SettingRow';
import { PREF, readTerminalPrefs, storedEditorPath, writePref } from '../logic/terminalPrefs';

export function GeneralPage(props: {
  language: string;
  supportedLanguages: readonly Locale[];
  versionText: string;
  onLanguageChange(language: string): void;
  onSaved(): void;
}) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<RestoreMode>(() => readRestoreMode(pageStorage));
  const [integration, setIntegration] = useState(true);

  useEffect(() => {
    corvix.shellIntegrationGet().then(
      (value) => setIntegration(value !== false),
      () => undefined,
    );
  }, []);

  const changeMode = (next: RestoreMode) => {
    setMode(next);
    writePref(pageStorage, RESTORE_MODE_KEY, next === 'local' ? null : next, false);
  };
  const changeIntegration = (on: boolean) => {
    setIntegration(on);
    props.onSaved();
    void corvix.shellIntegrationSet(on).catch(() => undefined);
  };

  return (
    <>
      <SettingRow label={t('appSettings.language')} description={t('appSettings.languageDescription')}>
        <select name="language" value={props.language} onChange={(event) => props.onLanguageChange(event.target.value)}>
          {['system', ...props.supportedLanguages].map((code) => (
            <option key={code} value={code}>
              {t(`language.options.${code}`)}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow label={t('appSettings.sessionRestore')} description={t('appSettings.sessionRestoreDescription')}>
        <select name="restoreMode" value={mode} onChange={(event) => changeMode(event.target.value as RestoreMode)}>
          <option value="local">{t('appSettings.sessionRestoreLocal')}</option>
          <option value="all">{t('appSettings.sessionRestoreAll')}</option>
          <option value="off">{t('appSettings.sessionRestoreOff')}</option>
        </select>
      </SettingRow>
      <Note>{t('appSettings.sessionRestoreHint')}</Note>
      <Note>{t('appSettings.sessionMemory')}</Note>
      <SettingRow label={t('appSettings.shellIntegration')} description={t('appSettings.shellIntegrationDescription')}>
        <select value={integration ? 'on' : 'off'} onChange={(event) => changeIntegration(event.target.value === 'on')}>
          <option value="on">{t('appSettings.shellIntegrationOn')}</option>
          <option value="off">{t('appSettings.shellIntegrationOff')}</option>
        </select>
      </SettingRow>
      <Note>{t('appSettings.shellIntegrationHint')}</Note>
      <AutolaunchSetting />
      <SettingRow label={t('appSettings.version')}>
        <span>{props.versionText}</span>
      </SettingRow>
    </>
  );
}

export function EditorPage({ onSaved }: { onSaved(): void }) {
  const { t } = useTranslation();
  const [path, setPath] = useState(() => readTerminalPrefs(pageStorage).editorPath);
  const [notice, setNotice] = useState<string | null>(null);
  const store = (value: string) => {
    writePref(pageStorage, PREF.editorPath, storedEditorPath(value));
    onSaved();
  };
  const browse = () =>
    corvix
      .selectFile({
        filters: [
          { name: t('appSettings.editorFilter'), extensions: ['exe', 'cmd', 'bat', 'com', 'app', 'sh'] },
          { name: '*', extensions: ['*'] },
        ],
      })
      .then(
        (chosen) => typeof chosen === 'string' && chosen !== '' && setPath(chosen),
        (error) => setNotice(String(error instanceof Error ? error.message : error)),
      );
  return (
    <>
      <SettingRow label={t('appSettings.defaultEditor')} description={t('appSettings.defaultEditorDescription')}>
        <input
          name="editorPath"
          value={path}
          placeholder={t('appSettings.defaultEditorPlaceholder')}
          onChange={(event) => setPath(event.target.value)}
        />
        <span className="badge">{t(path.trim() !== '' ? 'appSettings.custom' : 'appSettings.defaultEditorName')}</span>
        <button type="button" onClick={() => void browse()}>
          {t('appSettings.browse')}
        </button>
        <button
          type="button"
          onClick={() => {
            setPath('');
            store('');
          }}
        >
          {t('appSettings.useDefault')}
        </button>
        <button type="button" className="primary" onClick={() => store(path)}>
          {t('appSettings.save')}
        </button>
      </SettingRow>
      {notice && <Note warning>{notice}</Note>}
      <Note>{t('appSettings.editorSafety')}</Note>
    </>
  );
}

export function DataPage({ onImport, onExport }: { onImport(): void; onExport(): void }) {
  const { t } = useTranslation();
  return (
    <>
      <SettingRow label={t('appSettings.configTitle')} description={t('appSettings.configDescription')}>
        <button type="button" onClick={onImport}>
          {t('appSettings.importConfig')}
        </button>
        <button type="button" onClick={onExport}>
          {t('appSettings.exportConfig')}
        </button>
      </SettingRow>
      <Note warning>{t('appSettings.configSafety')}</Note>
    </>
  );
}

export function SupportPage() {
  const { t } = useTranslation();
  return (
    <div className="support-page">
      <h3>{t('appSettings.supportTitle')}</h3>
      <p>{t('appSettings.supportDescription')}</p>
      <svg className="support-code" role="img" aria-label={t('appSettings.supportQrAlt')} viewBox="0 0 7 7" width="140" height="140">
        {[0, 1, 2, 3, 4, 5, 6].flatMap((y) =>
          [0, 1, 2, 3, 4, 5, 6]
            .filter((x) => (x * 3 + y * 5 + x * y) % 3 === 0 || (x < 2 && y < 2) || (x > 4 && y < 2) || (x < 2 && y > 4))
            .map((x) => <rect key={`${x}-${y}`} x={x} y={y} width="1" height="1" />),
        )}
      </svg>
      <Note>{t('appSettings.supportHint')}</Note>
    </div>
  );
}

export function DiagnosticsPage() {
  const { t } = useTranslation();
  return (
    <>
      <h3>{t('appSettings.diagnosticsTitle')}</h3>
      <p>{t('appSettings.diagnosticsDescription')}</p>
      <Note>{t('appSettings.diagnosticsHint')}</Note>
    </>
  );
}
