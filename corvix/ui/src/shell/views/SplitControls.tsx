import { useTranslation } from '../../i18n/LanguageProvider';
import { chordLabel, effectiveChord, readOverrides, type KeyActionId } from '../../model/keybindings';
import type { TabConfig } from '../../model/types';
import { pageStorage } from '../../features/workspace';
import { closeActivePane, splitTabPanes } from '../store/tabActions';
import { Icon } from '../../components/Icon';

/** The header's split buttons of a terminal tab, and its close-pane button while it is split. */
export function SplitControls({ tab }: { tab: TabConfig }) {
  const { t } = useTranslation();
  const overrides = readOverrides(pageStorage);
  const titled = (key: string, action: KeyActionId) => {
    const chord = effectiveChord(action, overrides);
    return chord ? `${t(key)} (${chordLabel(chord)})` : t(key);
  };
  const split = (tab.splitLayout?.panes.length ?? 0) > 1;
  return (
    <div className="split-controls">
      <button
        type="button"
        data-testid="split-vertical"
        title={titled('terminal.splitVertical', 'splitVertical')}
        aria-label={t('terminal.splitVertical')}
        onClick={() => splitTabPanes(tab.id, 'vertical')}
      >
        <Icon name="splitVertical" />
      </button>
      <button
        type="button"
        data-testid="split-horizontal"
        title={titled('terminal.splitHorizontal', 'splitHorizontal')}
        aria-label={t('terminal.splitHorizontal')}
        onClick={() => splitTabPanes(tab.id, 'horizontal')}
      >
        <Icon name="splitHorizontal" />
      </button>
      {split && (
        <button
          type="button"
          data-testid="close-pane"
          title={titled('terminal.closePane', 'closePane')}
          aria-label={t('terminal.closePane')}
          onClick={() => closeActivePane(tab.id)}
        >
          <Icon name="closePane" />
        </button>
      )}
    </div>
  );
}
