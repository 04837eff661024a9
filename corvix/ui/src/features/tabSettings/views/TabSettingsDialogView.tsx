import type { CorvixApi } from '../../../api';
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { SHELL_TYPES } from '../../../model/shellTypes';
import type { ShellType } from '../../../model/types';
import { destroyTerminals, type WorkspaceStore } from '../../workspace';
import { diagnoseRecord, diagnosticExport, exportFileName, readReport, substituteReport, type SshDiagnoseReport } from '../logic/diagnosis';
import { GENERAL_FIELDS, protocolSections, type BrowseField, type FieldContext } from '../logic/fieldTables';
import { fillWorkingValues, kindOptions, reconnectOffered, saveRecord, type WorkingValues } from '../logic/workingValues';
import { ExpectRulesEditor } from './ExpectRulesEditor';
import { FieldSection } from './FieldSection';
import { PortForwardEditor } from './PortForwardEditor';
import { SshDiagnosisSection } from './SshDiagnosisSection';
import './tabSettings.css';
import { Icon } from '../../../components/Icon';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** What the dialog calls on the API object. */
export type TabSettingsApi = Pick<
  CorvixApi,
  | 'destroyTerminal'
  | 'setRdpVisible'
  | 'selectDirectory'
  | 'selectFile'
  | 'saveFile'
  | 'diagnoseSsh'
  | 'exportDiagnosticReport'
>;

export interface TabSettingsDialogViewProps {
  tabId: string;
  onClose(): void;
  store: WorkspaceStore;
  api: TabSettingsApi;
  offered: readonly ShellType[];
  defaultKind: ShellType;
  userAgent: string;
}

const SCRIPT_EXTENSIONS = ['bat', 'cmd', 'ps1', 'sh', 'exe'];

const chosenPath = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

interface Filled {
  tabId: string;
  values: WorkingValues;
  /** What the values were filled with, to tell edited secrets from untouched ones. */
  initial: WorkingValues;
}

export function TabSettingsDialogView({ tabId, onClose, store, api, offered, defaultKind, userAgent }: TabSettingsDialogViewProps) {
  // Escape closes without saving, as the × and Cancel do.
  useEscapeClose(onClose);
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

  const kind = values.shellType;
  const offersReconnect = reconnectOffered(values, tab, terminalState);

  const save = async (reconnect: boolean) => {
    const state = store.getState();
    state.updateTab(tab.id, saveRecord(values, { tab, filled: filled.initial, untitled: t('settings.untitled') }));
    state.persist();
    if (reconnect) {
      // The session ends before the reconnect; a call that does not answer is not waited for long.
      if (kind === 'ssh') await destroyTerminals(api, [tab.id]);
      store.getState().triggerReconnect(tab.id);
    }
    onClose();
  };

  const browseFolder = async (key: 'cwd' | 'ftpLocalPath') => {
    const path = chosenPath(await api.selectDirectory().catch(logBrowseFailure));
    if (path !== null) set({ [key]: path });
  };
  const browseFile = async (key: 'autoExecScript' | 'sshPrivateKeyPath') => {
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

  const browse = (field: BrowseField) => void (field.kind === 'folder' ? browseFolder(field.key) : browseFile(field.key));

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
  const context: FieldContext = { kind, kindChoices, groups, userAgent };

  return (
    <div className="ts-overlay" {...overlayHole}>
      <div className="ts-dialog" role="dialog" aria-modal="true" aria-label={t('settings.title')} data-tab-id={tab.id}>
        <header className="ts-header">
          <h2>{t('settings.title')}</h2>
          <button type="button" className="ts-close" title={t('settings.cancel')} aria-label={t('settings.cancel')} onClick={onClose}>
            <Icon name="close" />
          </button>
        </header>
        <div className="ts-body">
          {[GENERAL_FIELDS, ...protocolSections(kind)].map((table, at) => (
            <FieldSection key={at} t={t} table={table} values={values} context={context} tabId={tab.id} onChange={set} onBrowse={browse} />
          ))}
          {kind === 'ssh' && (
            <>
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

function logBrowseFailure(error: unknown): null {
  console.error('[SettingsModal] file dialog failed:', error);
  return null;
}
