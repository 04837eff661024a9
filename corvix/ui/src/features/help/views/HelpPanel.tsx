import { useTranslation } from '../../../i18n/LanguageProvider';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import { offeredShellTypes } from '../../../model/shellTypes';
import type { ShellType } from '../../../model/types';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

type Section = readonly [string, string | null];

// The local shells this platform offers, each with its own section.
const LOCAL_SHELL_SECTIONS: Partial<Record<ShellType, Section>> = {
  cmd: ['help.cmdIntro', 'help.cmdContent'],
  powershell: ['help.psIntro', 'help.psContent'],
  wsl: ['help.wslIntro', 'help.wslContent'],
  bash: ['help.bashIntro', 'help.bashContent'],
  zsh: ['help.zshIntro', 'help.zshContent'],
};

const SECTIONS: readonly Section[] = [
  ['help.basics', 'help.basicsContent'],
  ['help.groupsIntro', 'help.groupsContent'],
  ['help.filesIntro', 'help.filesContent'],
  ['help.neverCloseIntro', 'help.neverCloseContent'],
  ['help.shellTypes', null],
  ...offeredShellTypes.flatMap((kind): Section[] => (LOCAL_SHELL_SECTIONS[kind] ? [LOCAL_SHELL_SECTIONS[kind]] : [])),
  ['help.sshIntro', 'help.sshContent'],
  ['help.recordingIntro', 'help.recordingContent'],
  ['help.efficiencyIntro', 'help.efficiencyContent'],
  ['help.devicesIntro', 'help.devicesContent'],
  ['help.loginIntro', 'help.loginContent'],
  ['help.updateIntro', 'help.updateContent'],
  ['help.troubleshootingIntro', 'help.troubleshootingContent'],
];

/** The help panel; only its close button closes it. */
export function HelpPanel({ onClose }: { onClose(): void }) {
  useEscapeClose(onClose);
  const { t } = useTranslation();
  return (
    <div className="overlay" {...overlayHole}>
      <div className="dialog help-panel" role="dialog" aria-label={t('help.title')}>
        <PanelCloseButton onClick={onClose} label={t('help.close')} />
        <h2>{t('help.title')}</h2>
        <p>{t('help.overview')}</p>
        <div className="help-sections">
          {SECTIONS.map(([heading, body]) =>
            body === null ? (
              <h3 key={heading} className="help-divider">
                {t(heading)}
              </h3>
            ) : (
              <section key={heading}>
                <h4>{t(heading)}</h4>
                <p className="preserve-lines">{t(body)}</p>
              </section>
            ),
          )}
        </div>
      </div>
    </div>
  );
}
