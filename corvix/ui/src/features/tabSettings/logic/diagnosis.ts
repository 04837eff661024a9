import type { DiagnoseStep, SshDiagnoseReport } from '../../../api/commandContract';
import { errorText } from '../../../api/errorText';
import type { TabConfig } from '../../../model/types';
import { parseNumberField } from './numberField';
import type { WorkingValues } from './workingValues';

/** The report of ssh_diagnose and its steps. */
export type { DiagnoseStep, SshDiagnoseReport };

export const EXPORT_FORMAT = 'zembrik-ssh-diagnostic-report';

/** The record ssh_diagnose gets: built from the working values, not from the tab. */
export function diagnoseRecord(values: WorkingValues, tabId: string, untitled: string): TabConfig {
  const record: TabConfig = {
    id: tabId,
    name: values.name === '' ? untitled : values.name,
    shellType: 'ssh',
    cwd: values.cwd,
    neverClose: values.neverClose,
    sshHost: values.sshHost.trim(),
    sshPort: parseNumberField(values.sshPort, 22),
    sshUser: values.sshUser.trim(),
    sshPassword: values.sshPassword,
    sshAuthMethod: values.sshAuthMethod,
    sshPrivateKeyPath: values.sshPrivateKeyPath.trim(),
    sshPassphrase: values.sshPassphrase,
    sshPortForwards: values.sshPortForwards,
    sshAgentForward: values.sshAgentForward,
  };
  if (values.groupId !== '') record.groupId = values.groupId;
  // The host keys the tab trusts, so that the diagnosis trusts them too.
  if (values.sshHostKeyFingerprint.trim() !== '') record.sshHostKeyFingerprint = values.sshHostKeyFingerprint.trim();
  const jumpHost = values.sshJumpHost.trim();
  if (jumpHost !== '') {
    record.sshJumpHost = jumpHost;
    record.sshJumpPort = parseNumberField(values.sshJumpPort, 22);
    if (values.sshJumpUser.trim() !== '') record.sshJumpUser = values.sshJumpUser.trim();
    if (values.sshJumpHostKeyFingerprint.trim() !== '') record.sshJumpHostKeyFingerprint = values.sshJumpHostKeyFingerprint.trim();
  }
  return record;
}

/** The report shown when the diagnosis itself fails. */
export function substituteReport(error: unknown, title: string): SshDiagnoseReport {
  const message = errorText(error) || String(error);
  return {
    ok: false,
    elapsedMs: 0,
    authMethods: [],
    steps: [{ id: 'diagnose-error', label: title, status: 'error', message }],
  };
}

/** A report as the dialog shows it; anything that is not one is read as a failed diagnosis. */
export function readReport(value: unknown, title: string): SshDiagnoseReport {
  const report = value as Partial<SshDiagnoseReport> | null;
  if (typeof report !== 'object' || report === null || !Array.isArray(report.steps)) {
    return substituteReport('the diagnosis gave no report', title);
  }
  return {
    ok: report.ok === true,
    elapsedMs: typeof report.elapsedMs === 'number' ? report.elapsedMs : 0,
    authMethods: Array.isArray(report.authMethods) ? report.authMethods : [],
    steps: report.steps,
  };
}

export const STEP_STATUSES = ['ok', 'warn', 'error', 'info'] as const;

/** The suggested name of an exported report: the UTC time with ":" and "." made "-". */
export function exportFileName(now: Date): string {
  return `zembrik-ssh-diagnostic-${now.toISOString().replace(/[:.]/g, '-')}.json`;
}

/** The exported document: the connection as set (secrets only as "configured") and the report. */
export function diagnosticExport(values: WorkingValues, report: SshDiagnoseReport, now: Date) {
  const jumpHost = values.sshJumpHost.trim();
  const jumpUser = values.sshJumpUser.trim();
  return {
    format: EXPORT_FORMAT,
    version: 1,
    generatedAt: now.toISOString(),
    application: { name: 'ZembrikShell', version: '1.0.0' },
    connection: {
      host: values.sshHost.trim(),
      port: parseNumberField(values.sshPort, 22),
      user: values.sshUser.trim(),
      authentication: values.sshAuthMethod,
      passwordConfigured: values.sshPassword !== '',
      privateKeyConfigured: values.sshPrivateKeyPath.trim() !== '',
      passphraseConfigured: values.sshPassphrase !== '',
      jumpHost: jumpHost === '' ? null : jumpHost,
      jumpPort: jumpHost === '' ? null : parseNumberField(values.sshJumpPort, 22),
      jumpUser: jumpHost === '' || jumpUser === '' ? null : jumpUser,
    },
    result: report,
  };
}
