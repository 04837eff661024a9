import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { SHELL_TYPES } from '../../../model/shellTypes';
import type { ShellType, TabConfig } from '../../../model/types';
import { DESTROY_WAIT_MS, type WorkspaceStore } from '../../terminal';
import { diagnoseRecord, diagnosticExport, exportFileName, readReport, substituteReport, type SshDiagnoseReport } from '../logic/diagnosis';
import { ExpectRulesEditor } from './ExpectRulesEditor';
import { BrowseRow, Check, Field, Section, Select, TextInput } from '../../../components/fields';
import { PortForwardEditor } from './PortForwardEditor';
import { SshDiagnosisSection } from './SshDiagnosisSection';
import {
  FTP_ENCODINGS,
  RDP_DRIVE_REDIRECTS,
  RDP_RESOLUTIONS,
  SESSION_LOG_MODES,
  SSH_AUTH_METHODS,
  SSH_FILE_PROTOCOLS,
  fillWorkingValues,
  isLocalKind,
  kindOptions,
  reconnectOffered,
  saveRecord,
  type WorkingValues,
} from '../logic/workingValues';
import './tabSettings.css';

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** What the dialog calls on the API object. */
export interface TabSettingsApi {
  destroyTerminal(tabId: string): Promise<unknown>;
  setRdpVisible(tabId: string, visible: boolean): Promise<unknown>;
  selectDirectory(): Promise<unknown>;
  selectFile(options: { defaultPath?: string; filters?: FileFilter[] }): Promise<unknown>;
  saveFile(options: { defaultPath?: string; filters?: FileFilter[] }): Promise<unknown>;
  diagnoseSsh(config: TabConfig): Promise<unknown>;
  exportDiagnosticReport(path: string, report: unknown): Promise<unknown>;
}

export interface TabSettingsDialogViewProps {
  tabId: string;
  onClose(): void;
  store: WorkspaceStore;
  api: TabSettingsApi;
  offered: readonly ShellType[];
  defaultKind: ShellType;
  userAgent: string;
}

const RESOLUTION_LABELS: Record<string, string> = {
  '1280x720': '1280 × 720',
  '1920x1080': '1920 × 1080',
  '2560x1440': '2560 × 1440',
  '3840x2160': '3840 × 2160',
};
const LOG_MODE_KEYS: Record<string, string> = {
  inherit: 'settings.sessionLogModeInherit',
  all: 'settings.sessionLogModeAll',
  commands: 'settings.sessionLogModeCommands',
  errors: 'settings.sessionLogModeErrors',
  off: 'settings.sessionLogModeOff',
};
const AUTH_KEYS: Record<string, string> = {
  password: 'settings.sshAuthPassword',
  key: 'settings.sshAuthKey',
  keyboard: 'settings.sshAuthKeyboard',
};
const DRIVE_KEYS: Record<string, string> = {
  downloads: 'settings.rdpDriveRedirectDownloads',
  all: 'settings.rdpDriveRedirectAll',
  off: 'settings.rdpDriveRedirectOff',
};
const SCRIPT_EXTENSIONS = ['bat', 'cmd', 'ps1', 'sh', 'exe'];

const chosenPath = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

interface Filled {
  tabId: string;
  values: WorkingValues;
  /** What the values were filled with, to tell edited secrets from untouched ones. */
  initial: WorkingValues;
}

export function TabSettingsDialogView({ tabId, onClose, store, api, offered, defaultKind, userAgent }: TabSettingsDialogViewProps) {
  const { t } = useTranslation();
  const tab = useStore(store, (state) => state.tabs.find((candidate) => candidate.id === tabId));
  const groups = useStore(store, (state) => state.groups);
  const terminalState = useStore(store, (state) => state.terminalStates[tabId]);
  const [filled, setFilled] = useState<Filled | null>(null);
  const [report, setReport] = useState<SshDiagnoseReport | null>(null);
  const [diagnosing, setDiagnosing] = useState(false);
  const [exporting, setExporting] = useState(false);
  // Bumped on every fill and on closing: a diagnosis that finishes later is dropped.
  const generation = useRef(0);

  if (tab && filled?.tabId !== tab.id) {
    const values = fillWorkingValues(tab, defaultKind);
    generation.current += 1;
    setFilled({ tabId: tab.id, values, initial: values });
    setReport(null);
    setDiagnosing(false);
  }

  const storedKind = tab?.shellType;
  useEffect(() => {
    if (storedKind !== 'rdp') return;
    api.setRdpVisible(tabId, false).catch(() => undefined);
    try {
      window.focus();
    } catch (error) {
      console.error('[rdp] focus settings window failed', error);
    }
    return () => {
      if (store.getState().activeTabId === tabId) api.setRdpVisible(tabId, true).catch(() => undefined);
    };
  }, [tabId, storedKind, api, store]);

  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );

  if (!tab || !filled || filled.tabId !== tab.id) return null;
  const values = filled.values;
  const set = (changes: Partial<WorkingValues>) =>
    setFilled((current) => (current ? { ...current, values: { ...current.values, ...changes } } : current));
  const text = (key: keyof WorkingValues) => (value: string) => set({ [key]: value } as Partial<WorkingValues>);

  const kind = values.shellType;
  const offersReconnect = reconnectOffered(values, tab, terminalState);

  const save = async (reconnect: boolean) => {
    const state = store.getState();
    state.updateTab(tab.id, saveRecord(values, { tab, filled: filled.initial, untitled: t('settings.untitled') }));
    state.persist();
    if (reconnect) {
      if (kind === 'ssh') await endSession(api, tab.id);
      store.getState().triggerReconnect(tab.id);
    }
    onClose();
  };

  const browseFolder = (key: 'cwd' | 'ftpLocalPath') => async () => {
    const path = chosenPath(await api.selectDirectory().catch(logBrowseFailure));
    if (path !== null) set({ [key]: path });
  };
  const browseFile = (key: 'autoExecScript' | 'sshPrivateKeyPath') => async () => {
    const options =
      key === 'autoExecScript'
        ? { filters: [{ name: t('settings.scriptFilter'), extensions: SCRIPT_EXTENSIONS }, { name: t('settings.allFilesFilter'), extensions: ['*'] }] }
        : {
            defaultPath: '~/.ssh',
            filters: [{ name: t('settings.privateKeyFilter'), extensions: ['*'] }, { name: t('settings.allFilesFilter'), extensions: ['*'] }],
          };
    const path = chosenPath(await api.selectFile(options).catch(logBrowseFailure));
    if (path !== null) set({ [key]: path });
  };

  const diagnose = async () => {
    const run = generation.current;
    setDiagnosing(true);
    setReport(null);
    const title = t('settings.sshDiagnosticTitle');
    let shown: SshDiagnoseReport;
    try {
      shown = readReport(await api.diagnoseSsh(diagnoseRecord(values, tab.id, t('settings.untitled'))), title);
    } catch (error) {
      shown = substituteReport(error, title);
    }
    if (run !== generation.current) return;
    setReport(shown);
    setDiagnosing(false);
  };

  const exportReport = async () => {
    if (!report || exporting) return;
    const run = generation.current;
    const now = new Date();
    const path = chosenPath(
      await api
        .saveFile({ defaultPath: exportFileName(now), filters: [{ name: t('settings.sshDiagnosticFileFilter'), extensions: ['json'] }] })
        .catch(logBrowseFailure),
    );
    if (path === null || run !== generation.current) return;
    setExporting(true);
    try {
      await api.exportDiagnosticReport(path, diagnosticExport(values, report, now));
      window.alert(t('settings.sshDiagnosticExportOk'));
    } catch (error) {
      console.error('[SettingsModal] diagnostic export failed:', error);
      window.alert(t('settings.sshDiagnosticExportFail'));
    }
    if (run === generation.current) setExporting(false);
  };

  const kindChoices = kindOptions(offered).map((value) => ({ value, label: t(SHELL_TYPES[value].settingsLabelKey!) }));
  // A kind that is not offered here stays the working value without an option of its own.
  if (!kindChoices.some((choice) => choice.value === kind)) kindChoices.unshift({ value: kind, label: SHELL_TYPES[kind].displayName });

  return (
    <div className="ts-overlay">
      <div className="ts-dialog" role="dialog" aria-modal="true" aria-label={t('settings.title')} data-tab-id={tab.id}>
        <header className="ts-header">
          <h2>{t('settings.title')}</h2>
          <button type="button" className="ts-close" title={t('settings.cancel')} aria-label={t('settings.cancel')} onClick={onClose}>
            ×
          </button>
        </header>
        <div className="ts-body">
          <div className="ts-section">
            <Field label={t('settings.name')}>
              <TextInput name="name" value={values.name} onChange={text('name')} placeholder={t('settings.namePlaceholder')} />
            </Field>
            <Field label={t('settings.shellType')}>
              <Select name="shellType" value={kind} options={kindChoices} onChange={(value) => set({ shellType: value as ShellType })} />
            </Field>
            {isLocalKind(kind) && (
              <>
                <Field label={t('settings.workingDir')}>
                  <BrowseRow label={t('settings.browse')} onBrowse={browseFolder('cwd')}>
                    <TextInput name="cwd" value={values.cwd} onChange={text('cwd')} placeholder={t('settings.workingDirPlaceholder')} />
                  </BrowseRow>
                </Field>
                <Field label={t('settings.autoExecScript')}>
                  <BrowseRow label={t('settings.browse')} onBrowse={browseFile('autoExecScript')}>
                    <TextInput name="autoExecScript" value={values.autoExecScript} onChange={text('autoExecScript')} placeholder={t('settings.autoExecScriptPlaceholder')} />
                  </BrowseRow>
                </Field>
              </>
            )}
            {kind === 'wsl' && (
              <Field label={t('settings.wslDistro')}>
                <TextInput name="wslDistro" value={values.wslDistro} onChange={text('wslDistro')} placeholder={t('settings.wslDistroPlaceholder')} />
              </Field>
            )}
            <Field label={t('settings.group')}>
              <Select
                name="groupId"
                value={values.groupId}
                options={[{ value: '', label: t('settings.groupDefault') }, ...groups.map((group) => ({ value: group.id, label: group.name }))]}
                onChange={text('groupId')}
              />
            </Field>
            <Field label={t('settings.neverCloseLabel')}>
              <Check name="neverClose" checked={values.neverClose} onChange={(neverClose) => set({ neverClose })} text={t('settings.neverClose')} />
            </Field>
            <Field label={t('settings.sessionLogMode')}>
              <Select
                name="sessionLogMode"
                value={values.sessionLogMode}
                options={SESSION_LOG_MODES.map((mode) => ({ value: mode, label: t(LOG_MODE_KEYS[mode]) }))}
                onChange={text('sessionLogMode')}
              />
            </Field>
          </div>

          {(kind === 'ftp' || kind === 'ftps') && (
            <Section title={t('settings.sectionConnection')}>
              <Field label={t('settings.ftpHost')}>
                <TextInput name="ftpHost" value={values.ftpHost} onChange={text('ftpHost')} placeholder={t('settings.ftpHostPlaceholder')} />
              </Field>
              <Field label={t('settings.ftpPort')}>
                <TextInput name="ftpPort" type="number" value={values.ftpPort} onChange={text('ftpPort')} placeholder={kind === 'ftps' ? '990' : '21'} />
              </Field>
              <Field label={t('settings.ftpUser')}>
                <TextInput name="ftpUser" value={values.ftpUser} onChange={text('ftpUser')} placeholder={t('settings.ftpUserPlaceholder')} />
              </Field>
              <Field label={t('settings.ftpPassword')}>
                <TextInput name="ftpPassword" type="password" value={values.ftpPassword} onChange={text('ftpPassword')} placeholder={t('settings.ftpPasswordPlaceholder')} />
              </Field>
              <Field label={t('settings.ftpEncoding')}>
                <Select
                  name="ftpEncoding"
                  value={values.ftpEncoding}
                  options={FTP_ENCODINGS.map((encoding) => ({ value: encoding, label: t(`settings.ftpEncodingOptions.${encoding}`) }))}
                  onChange={text('ftpEncoding')}
                />
              </Field>
              <Field label={t('settings.ftpPassive')}>
                <Check name="ftpPassive" checked={values.ftpPassive} onChange={(ftpPassive) => set({ ftpPassive })} text={t('settings.ftpPassiveEnabled')} />
              </Field>
              <Field label={t('settings.ftpLocalPath')}>
                <BrowseRow label={t('settings.browse')} onBrowse={browseFolder('ftpLocalPath')}>
                  <TextInput name="ftpLocalPath" value={values.ftpLocalPath} onChange={text('ftpLocalPath')} placeholder={t('settings.ftpLocalPathPlaceholder')} />
                </BrowseRow>
              </Field>
              <Field label={t('settings.ftpRemotePath')}>
                <TextInput name="ftpRemotePath" value={values.ftpRemotePath} onChange={text('ftpRemotePath')} placeholder="/" />
              </Field>
              <p className="ts-hint">{t(kind === 'ftps' ? 'settings.ftpsHint' : 'settings.ftpHint')}</p>
            </Section>
          )}

          {kind === 'rdp' && (
            <Section title={t('settings.sectionConnection')}>
              <Field label={t('settings.rdpHost')}>
                <TextInput name="rdpHost" value={values.rdpHost} onChange={text('rdpHost')} placeholder={t('settings.rdpHostPlaceholder')} />
              </Field>
              <Field label={t('settings.rdpPort')}>
                <TextInput name="rdpPort" type="number" value={values.rdpPort} onChange={text('rdpPort')} placeholder="3389" />
              </Field>
              <Field label={t('settings.rdpUser')}>
                <TextInput name="rdpUser" value={values.rdpUser} onChange={text('rdpUser')} placeholder={t('settings.rdpUserPlaceholder')} />
              </Field>
              <Field label={t('settings.rdpPassword')}>
                <TextInput name="rdpPassword" type="password" value={values.rdpPassword} onChange={text('rdpPassword')} placeholder={t('settings.rdpPasswordPlaceholder')} />
              </Field>
              <Field label={t('settings.rdpDomain')}>
                <TextInput name="rdpDomain" value={values.rdpDomain} onChange={text('rdpDomain')} placeholder={t('settings.rdpDomainPlaceholder')} />
              </Field>
              <Field label={t('settings.rdpResolution')}>
                <Select
                  name="rdpResolution"
                  value={values.rdpResolution}
                  options={RDP_RESOLUTIONS.map((value) => ({ value, label: RESOLUTION_LABELS[value] ?? t('settings.rdpResolutionWindow') }))}
                  onChange={text('rdpResolution')}
                />
              </Field>
              {userAgent.includes('Windows') && (
                <Field label={t('settings.rdpDriveRedirect')} hint={t('settings.rdpDriveRedirectHint')}>
                  <Select
                    name="rdpDriveRedirect"
                    value={values.rdpDriveRedirect}
                    options={RDP_DRIVE_REDIRECTS.map((value) => ({ value, label: t(DRIVE_KEYS[value]) }))}
                    onChange={text('rdpDriveRedirect')}
                  />
                </Field>
              )}
              <p className="ts-hint">{t('settings.rdpHint')}</p>
            </Section>
          )}

          {kind === 'ssh' && (
            <>
              <Section title={t('settings.sectionConnection')}>
                <Field label={t('settings.sshHost')}>
                  <TextInput name="sshHost" value={values.sshHost} onChange={text('sshHost')} placeholder={t('settings.sshHostPlaceholder')} />
                </Field>
                <Field label={t('settings.sshPort')}>
                  <TextInput name="sshPort" type="number" value={values.sshPort} onChange={text('sshPort')} placeholder={t('settings.sshPortPlaceholder')} />
                </Field>
                <Field label={t('settings.sshUser')}>
                  <TextInput name="sshUser" value={values.sshUser} onChange={text('sshUser')} placeholder={t('settings.sshUserPlaceholder')} />
                </Field>
                <div className="ts-field" role="radiogroup" aria-label={t('settings.sshAuthMethod')}>
                  <span className="ts-label">{t('settings.sshAuthMethod')}</span>
                  <div className="ts-row">
                    {SSH_AUTH_METHODS.map((method) => (
                      <label key={method} className="ts-inline">
                        <input
                          type="radio"
                          name={`sshAuthMethod-${tab.id}`}
                          value={method}
                          checked={values.sshAuthMethod === method}
                          onChange={() => set({ sshAuthMethod: method })}
                        />
                        {t(AUTH_KEYS[method])}
                      </label>
                    ))}
                  </div>
                  {values.sshAuthMethod === 'keyboard' && <span className="ts-hint">{t('settings.sshAuthKeyboardHint')}</span>}
                </div>
                {values.sshAuthMethod === 'password' && (
                  <Field label={t('settings.sshPassword')}>
                    <TextInput name="sshPassword" type="password" value={values.sshPassword} onChange={text('sshPassword')} placeholder={t('settings.sshPasswordPlaceholder')} />
                  </Field>
                )}
                {values.sshAuthMethod === 'key' && (
                  <>
                    <Field label={t('settings.sshPrivateKeyPath')}>
                      <BrowseRow label={t('settings.browse')} onBrowse={browseFile('sshPrivateKeyPath')}>
                        <TextInput name="sshPrivateKeyPath" value={values.sshPrivateKeyPath} onChange={text('sshPrivateKeyPath')} placeholder={t('settings.sshPrivateKeyPathPlaceholder')} />
                      </BrowseRow>
                    </Field>
                    <Field label={t('settings.sshPassphrase')}>
                      <TextInput name="sshPassphrase" type="password" value={values.sshPassphrase} onChange={text('sshPassphrase')} placeholder={t('settings.sshPassphrasePlaceholder')} />
                    </Field>
                  </>
                )}
                <Field label={t('settings.sshFileProtocol')} hint={t('settings.sshFileProtocolHint')}>
                  <Select
                    name="sshFileProtocol"
                    value={values.sshFileProtocol}
                    options={SSH_FILE_PROTOCOLS.map((value) => ({ value, label: t(value === 'sftp' ? 'settings.sshFileProtocolSftp' : 'settings.sshFileProtocolScp') }))}
                    onChange={text('sshFileProtocol')}
                  />
                </Field>
                <Field label={t('settings.sshHostKeyFingerprint')} hint={t('settings.sshHostKeyFingerprintHint')}>
                  <TextInput
                    name="sshHostKeyFingerprint"
                    value={values.sshHostKeyFingerprint}
                    onChange={text('sshHostKeyFingerprint')}
                    placeholder={t('settings.sshHostKeyFingerprintPlaceholder')}
                    spellCheck={false}
                  />
                </Field>
                <Field label={t('settings.sshAgentForward')} hint={t('settings.sshAgentForwardHint')}>
                  <Check name="sshAgentForward" checked={values.sshAgentForward} onChange={(sshAgentForward) => set({ sshAgentForward })} text={t('settings.sshAgentForward')} />
                </Field>
              </Section>
              <Section title={t('settings.sshJumpTitle')}>
                <Field label={t('settings.sshJumpHost')} hint={t('settings.sshJumpChainHint')}>
                  <TextInput name="sshJumpHost" value={values.sshJumpHost} onChange={text('sshJumpHost')} placeholder={t('settings.sshJumpHostPlaceholder')} />
                </Field>
                <Field label={t('settings.sshJumpPort')}>
                  <TextInput name="sshJumpPort" type="number" value={values.sshJumpPort} onChange={text('sshJumpPort')} placeholder="22" />
                </Field>
                <Field label={t('settings.sshJumpUser')}>
                  <TextInput name="sshJumpUser" value={values.sshJumpUser} onChange={text('sshJumpUser')} placeholder={t('settings.sshUserPlaceholder')} />
                </Field>
                <Field label={t('settings.sshJumpHostKeyFingerprint')}>
                  <TextInput
                    name="sshJumpHostKeyFingerprint"
                    value={values.sshJumpHostKeyFingerprint}
                    onChange={text('sshJumpHostKeyFingerprint')}
                    placeholder={t('settings.sshHostKeyFingerprintPlaceholder')}
                    spellCheck={false}
                  />
                </Field>
              </Section>
              <PortForwardEditor t={t} rows={values.sshPortForwards} onChange={(sshPortForwards) => set({ sshPortForwards })} />
              <SshDiagnosisSection t={t} report={report} diagnosing={diagnosing} exporting={exporting} onDiagnose={diagnose} onExport={exportReport} />
            </>
          )}

          {kind !== 'rdp' && <ExpectRulesEditor t={t} rules={values.expectRules} onChange={(expectRules) => set({ expectRules })} />}
        </div>
        <footer className="ts-footer">
          <button type="button" className="ts-button" data-action="cancel" onClick={onClose}>
            {t('settings.cancel')}
          </button>
          {offersReconnect && (
            <button type="button" className="ts-button" data-action="save" onClick={() => void save(false)}>
              {t('settings.saveOnly')}
            </button>
          )}
          <button type="button" className="ts-button ts-primary" data-action={offersReconnect ? 'save-reconnect' : 'save'} onClick={() => void save(offersReconnect)}>
            {offersReconnect ? t('settings.save') : t('settings.saveOnly')}
          </button>
        </footer>
      </div>
    </div>
  );
}

/** Ends the tab's session before the reconnect; a call that does not answer is not waited for long. */
function endSession(api: TabSettingsApi, tabId: string): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, DESTROY_WAIT_MS);
    void api.destroyTerminal(tabId).catch(() => undefined).then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

function logBrowseFailure(error: unknown): null {
  console.error('[SettingsModal] file dialog failed:', error);
  return null;
}
