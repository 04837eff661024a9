import { useEffect, useRef } from 'react';
import type { Translate } from '../../../i18n/translate';
import { STEP_STATUSES, type SshDiagnoseReport } from '../logic/diagnosis';
import { Section } from '../../../components/fields';

export interface SshDiagnosisProps {
  t: Translate;
  report: SshDiagnoseReport | null;
  diagnosing: boolean;
  exporting: boolean;
  onDiagnose(): void;
  onExport(): void;
}

const dotClass = (status: string) =>
  `ts-dot ts-dot-${(STEP_STATUSES as readonly string[]).includes(status) ? status : 'neutral'}`;

export function SshDiagnosisSection({ t, report, diagnosing, exporting, onDiagnose, onExport }: SshDiagnosisProps) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!report) return;
    const timer = setTimeout(() => panel.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' }), 50);
    return () => clearTimeout(timer);
  }, [report]);

  return (
    <Section title={t('settings.sshDiagnosticTitle')}>
      <div className="ts-row">
        <button type="button" className="ts-button" disabled={diagnosing} onClick={onDiagnose}>
          {diagnosing ? t('settings.sshDiagnosing') : t('settings.sshDiagnose')}
        </button>
        {report && (
          <button type="button" className="ts-button" disabled={exporting} onClick={onExport}>
            {exporting ? t('settings.sshDiagnosticExporting') : t('settings.sshDiagnosticExport')}
          </button>
        )}
      </div>
      {report && (
        <div ref={panel} className={`ts-report ${report.ok ? 'ts-report-ok' : 'ts-report-failed'}`} data-ok={report.ok}>
          <div className="ts-report-heading">
            <span>{t('settings.sshDiagnosticTitle')}</span>
            <span>{`${report.elapsedMs}ms`}</span>
          </div>
          {report.steps.map((step, index) => (
            <div className="ts-step" key={`${step.id}-${index}`} data-status={step.status}>
              <span className={dotClass(step.status)} />
              <div>
                <strong>{step.label}</strong>
                <div>{step.message}</div>
              </div>
            </div>
          ))}
        </div>
      )}
    </Section>
  );
}
