import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import {
  assignChord,
  chordFromEvent,
  chordLabel,
  effectiveChord,
  KEY_ACTION_GROUPS,
  KEY_ACTIONS,
  readOverrides,
  resetAction,
  resetAllActions,
  unbindAction,
  type KeyActionId,
} from '../../../model/keybindings';
import { pageStorage } from '../../workspace';
import { Note } from './SettingRow';

const MESSAGE_MS = 3200;
const RESET_ALL_MS = 2400;

export function KeybindingsPage() {
  const { t } = useTranslation();
  const [overrides, setOverrides] = useState(() => readOverrides(pageStorage));
  const [capturing, setCapturing] = useState<KeyActionId | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reload = () => setOverrides(readOverrides(pageStorage));

  const flash = (text: string, ms: number) => {
    setMessage(text);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => setMessage(null), ms);
  };
  useEffect(() => () => void (timer.current !== null && clearTimeout(timer.current)), []);

  useEffect(() => {
    if (!capturing) return;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === 'Escape' && !event.ctrlKey && !event.shiftKey && !event.altKey) {
        setCapturing(null);
        return;
      }
      const chord = chordFromEvent(event);
      if (!chord) return;
      const loser = assignChord(pageStorage, capturing, chord);
      setCapturing(null);
      reload();
      flash(
        loser ? t('appSettings.keybindConflict', { name: t(`keybindings.action.${loser}`) }) : t('appSettings.keybindSaved'),
        MESSAGE_MS,
      );
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [capturing, t]);

  return (
    <>
      <Note>{t(capturing ? 'appSettings.keybindCaptureHint' : 'appSettings.keybindingsHint')}</Note>
      {message && <div className="settings-message">{message}</div>}
      {KEY_ACTION_GROUPS.map((group) => (
        <div key={group} className="keybind-card">
          <h3>{t(`keybindings.group.${group}`)}</h3>
          {KEY_ACTIONS.filter((action) => action.group === group).map(({ id }) => {
            const chord = effectiveChord(id, overrides);
            const custom = id in overrides;
            return (
              <div key={id} className="keybind-row" data-action-id={id}>
                <span className="keybind-name">{t(`keybindings.action.${id}`)}</span>
                <button type="button" className="chord" onClick={() => setCapturing(capturing === id ? null : id)}>
                  {capturing === id ? t('appSettings.keybindCapturing') : chordLabel(chord)}
                </button>
                {custom && <span className="badge">{t('appSettings.keybindCustom')}</span>}
                {custom && (
                  <button type="button" onClick={() => (resetAction(pageStorage, id), reload())}>
                    {t('appSettings.keybindReset')}
                  </button>
                )}
                {chord && (
                  <button type="button" onClick={() => (unbindAction(pageStorage, id), reload())}>
                    {t('appSettings.keybindUnbind')}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      ))}
      <button
        type="button"
        onClick={() => {
          resetAllActions(pageStorage);
          reload();
          flash(t('appSettings.keybindResetAllDone'), RESET_ALL_MS);
        }}
      >
        {t('appSettings.keybindResetAll')}
      </button>
    </>
  );
}
