import { useCallback, useEffect, useState } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { useWorkspace, workspaceStore } from '../../workspace';
import { maxFileMb } from '../logic/terminalPrefs';
import { RecordingReplay } from '../../terminal';
import { formatSize, formatTime, Note, OnOffSelect, SettingRow } from './SettingRow';

interface FileLine {
  path: string;
  name: string;
  size: number;
  modified?: number;
  title?: string;
}

function fileLines(answer: unknown): FileLine[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((item) => typeof item?.path === 'string')
    .map((item) => ({
      path: item.path,
      name: typeof item.name === 'string' ? item.name : item.path.split(/[\\/]/).pop(),
      size: typeof item.size === 'number' ? item.size : 0,
      modified: item.modified ?? item.mtime,
      title: typeof item.title === 'string' ? item.title : undefined,
    }));
}


function pickFolder(onPicked: (path: string) => void, onError: (message: string) => void) {
  corvix.selectDirectory().then(
    (path) => typeof path === 'string' && path !== '' && onPicked(path),
    (error) => onError(error instanceof Error ? error.message : String(error)),
  );
}

export function SessionLogPage() {
  const { t } = useTranslation();
  const settings = useWorkspace((state) => state.sessionLog);
  const [files, setFiles] = useState<FileLine[]>([]);
  const [notice, setNotice] = useState<string | null>(null);
  const change = (field: Partial<typeof settings>) => workspaceStore.getState().setSessionLogSettings({ ...settings, ...field });
  const load = useCallback(() => {
    corvix.sessionLogList(20).then((answer) => setFiles(fileLines(answer)), () => setFiles([]));
  }, []);
  useEffect(load, [load]);
  const on = t('appSettings.on');
  const off = t('appSettings.off');
  return (
    <>
      <SettingRow label={t('appSettings.sessionLogEnabled')} description={t('appSettings.sessionLogEnabledDescription')}>
        <OnOffSelect value={settings.enabled} on={on} off={off} onChange={(enabled) => change({ enabled })} />
      </SettingRow>
      <SettingRow label={t('appSettings.sessionLogMode')} description={t('appSettings.sessionLogModeDescription')}>
        <select value={settings.mode} onChange={(e) => change({ mode: e.target.value as typeof settings.mode })}>
          <option value="all">{t('appSettings.sessionLogModeAll')}</option>
          <option value="commands">{t('appSettings.sessionLogModeCommands')}</option>
          <option value="errors">{t('appSettings.sessionLogModeErrors')}</option>
          <option value="off">{t('appSettings.sessionLogModeOff')}</option>
        </select>
      </SettingRow>
      <SettingRow label={t('appSettings.sessionLogDir')} description={t('appSettings.sessionLogDirDescription')}>
        <input
          defaultValue={settings.dir}
          placeholder={t('appSettings.sessionLogDirPlaceholder')}
          onBlur={(e) => change({ dir: e.target.value })}
        />
        <button type="button" onClick={() => pickFolder((dir) => change({ dir }), setNotice)}>
          {t('appSettings.browse')}
        </button>
      </SettingRow>
      <SettingRow label={t('appSettings.sessionLogMaxFileMb')} description={t('appSettings.sessionLogMaxFileMbDescription')}>
        <input type="number" min={1} max={1024} defaultValue={settings.maxFileMb} onBlur={(e) => change({ maxFileMb: maxFileMb(e.target.value, 1024) })} />
      </SettingRow>
      <SettingRow label={t('appSettings.sessionLogRedact')} description={t('appSettings.sessionLogRedactDescription')}>
        <OnOffSelect value={settings.redact} on={on} off={off} onChange={(redact) => change({ redact })} />
      </SettingRow>
      {notice && <Note warning>{notice}</Note>}
      <Note warning>{t('appSettings.sessionLogSafety')}</Note>
      <div className="file-list-head">
        <h3>{t('appSettings.sessionLogFiles')}</h3>
        <button type="button" onClick={load}>
          {t('appSettings.sessionLogRefresh')}
        </button>
      </div>
      {files.length === 0 && <p className="muted">{t('appSettings.sessionLogFilesEmpty')}</p>}
      <ul className="file-list">
        {files.map((file) => (
          <li key={file.path}>
            <span title={file.path}>{file.name}</span>
            <span>{formatSize(file.size)}</span>
            <span>{formatTime(file.modified)}</span>
          </li>
        ))}
      </ul>
    </>
  );
}

export function RecordingPage() {
  const { t } = useTranslation();
  const settings = useWorkspace((state) => state.recording);
  const [files, setFiles] = useState<FileLine[]>([]);
  const [folder, setFolder] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [playing, setPlaying] = useState('');
  const load = useCallback(() => {
    corvix.sessionRecList(30).then((answer) => setFiles(fileLines(answer)), () => setFiles([]));
    corvix.sessionRecDir().then((dir) => setFolder(typeof dir === 'string' && dir !== '' ? dir : null), () => setFolder(null));
  }, []);
  useEffect(load, [load]);
  const change = (field: Partial<typeof settings>, reloadLater = false) => {
    workspaceStore.getState().setRecordingSettings({ ...settings, ...field });
    if (reloadLater) setTimeout(load, 300);
  };
  const on = t('appSettings.on');
  const off = t('appSettings.off');
  const failed = (error: unknown) => setNotice(error instanceof Error ? error.message : String(error));
  return (
    <>
      <SettingRow label={t('appSettings.recordingEnable')} description={t('appSettings.recordingEnableDescription')}>
        <OnOffSelect value={settings.enabled} on={on} off={off} onChange={(enabled) => change({ enabled }, true)} />
      </SettingRow>
      <SettingRow label={t('appSettings.recordingAuto')} description={t('appSettings.recordingAutoDescription')}>
        <OnOffSelect value={settings.auto} on={on} off={off} onChange={(auto) => change({ auto })} />
      </SettingRow>
      <SettingRow label={t('appSettings.recordingDir')} description={t('appSettings.recordingDirDescription')}>
        <input defaultValue={settings.dir} onBlur={(e) => change({ dir: e.target.value }, true)} />
        <button type="button" onClick={() => pickFolder((dir) => change({ dir }, true), setNotice)}>
          {t('appSettings.browse')}
        </button>
      </SettingRow>
      <SettingRow label={t('appSettings.recordingMaxFileMb')} description={t('appSettings.recordingMaxFileMbDescription')}>
        <input type="number" min={1} max={2048} defaultValue={settings.maxFileMb} onBlur={(e) => change({ maxFileMb: maxFileMb(e.target.value, 2048) })} />
      </SettingRow>
      <Note warning>{t('appSettings.recordingSafety')}</Note>
      {notice && <Note warning>{notice}</Note>}
      <SettingRow label={t('appSettings.recordingLocation')} description={t('appSettings.recordingLocationDescription')}>
        <code>{folder ?? '—'}</code>
        <button type="button" disabled={!folder} onClick={() => folder && void corvix.revealPath(folder).catch(failed)}>
          {t('appSettings.recordingOpenDir')}
        </button>
      </SettingRow>
      <div className="file-list-head">
        <h3>{t('appSettings.recordingFiles')}</h3>
        <button type="button" onClick={load}>
          {t('appSettings.sessionLogRefresh')}
        </button>
      </div>
      {files.length === 0 && <p className="muted">{t('appSettings.recordingFilesEmpty')}</p>}
      <ul className="file-list">
        {files.map((file) => (
          <li key={file.path}>
            <span title={file.path}>{file.title || file.name}</span>
            <span>{formatSize(file.size)}</span>
            <span>{formatTime(file.modified)}</span>
            <button type="button" data-testid="recording-play" onClick={() => setPlaying(file.path)}>
              {t('appSettings.recordingPlay')}
            </button>
            <button type="button" onClick={() => void corvix.revealPath(file.path).catch(failed)}>
              {t('appSettings.recordingOpenItem')}
            </button>
            <button
              type="button"
              className="danger"
              onClick={() => {
                if (!window.confirm(t('appSettings.recordingDeleteConfirm'))) return;
                void corvix.sessionRecDelete(file.path).catch(() => undefined).then(load);
              }}
            >
              {t('appSettings.recordingDelete')}
            </button>
          </li>
        ))}
      </ul>
      {playing && <RecordingReplay path={playing} onClose={() => setPlaying('')} />}
    </>
  );
}
