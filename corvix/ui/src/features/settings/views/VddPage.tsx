import { useCallback, useEffect, useState } from 'react';
import { corvix, errorText } from '../../../api';
import type { CommandResults } from '../../../api/commandContract';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { Note } from './SettingRow';

export type VddState = 'unknown' | 'unsupported' | 'lit' | 'parked' | 'installOff' | 'idle';

interface VddView {
  state: VddState;
  elevated: boolean;
  autoDisabled: boolean;
}

/** The page's state for a vdd_status answer; an error is "unknown". */
export function vddView(answer: unknown): VddView {
  if (typeof answer !== 'object' || answer === null) return { state: 'unknown', elevated: false, autoDisabled: false };
  const a = answer as Record<string, unknown>;
  const state: VddState =
    a.supported === false ? 'unsupported' : a.lit === true ? 'lit' : a.dormant === true ? 'parked' : a.installed === true ? 'installOff' : 'idle';
  return { state, elevated: a.elevated === true, autoDisabled: a.auto_disabled === true };
}

const STATE_TEXT: Record<VddState, string> = {
  unknown: 'appSettings.vddStateUnknown',
  unsupported: 'appSettings.vddStateUnsupported',
  lit: 'appSettings.vddStateLit',
  parked: 'appSettings.vddStateParked',
  installOff: 'appSettings.vddStateInstalledOff',
  idle: 'appSettings.vddStateIdle',
};

export function VddPage() {
  const { t } = useTranslation();
  const [view, setView] = useState<VddView>({ state: 'unknown', elevated: false, autoDisabled: false });
  const [working, setWorking] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const load = useCallback(() => {
    corvix.vddStatus().then((answer) => setView(vddView(answer)), () => setView(vddView(null)));
  }, []);
  useEffect(load, [load]);

  const act = (call: () => Promise<CommandResults['vdd_install' | 'vdd_remove']>) => {
    setNotice(null);
    setWorking(true);
    call()
      .then(
        (answer) => setNotice(typeof answer === 'string' ? answer : JSON.stringify(answer)),
        (error) => setNotice(errorText(error, String(error))),
      )
      .finally(() => {
        setWorking(false);
        load();
      });
  };

  const { state, elevated } = view;
  const supported = state !== 'unsupported' && state !== 'unknown';
  const hint =
    state === 'idle'
      ? view.autoDisabled
        ? 'appSettings.vddAutoOffHint'
        : 'appSettings.vddAutoHint'
      : state === 'parked'
        ? 'appSettings.vddParkedHint'
        : state === 'installOff'
          ? 'appSettings.vddInstalledOffHint'
          : null;
  const disabled = working || !elevated;
  return (
    <>
      <h3>{t('appSettings.vddTitle')}</h3>
      <p>{t('appSettings.vddIntro')}</p>
      <p className="muted">{t('appSettings.vddDeviceLabel')}</p>
      <p className="vdd-state" data-state={state}>
        {t(STATE_TEXT[state])}
      </p>
      {hint && <Note>{t(hint)}</Note>}
      {supported && !elevated && (
        <>
          <Note warning>{t('appSettings.vddNeedAdmin')}</Note>
          <button type="button" onClick={() => void corvix.winRequestElevation(false).catch(() => undefined)}>
            {t('appSettings.vddRestartAsAdmin')}
          </button>
        </>
      )}
      <div className="dialog-buttons">
        {state === 'idle' && (
          <button type="button" disabled={disabled} onClick={() => act(corvix.vddInstall)}>
            {t(working ? 'appSettings.vddWorking' : 'appSettings.vddInstall')}
          </button>
        )}
        {(state === 'lit' || state === 'parked' || state === 'installOff') && (
          <button type="button" disabled={disabled} onClick={() => act(corvix.vddRemove)}>
            {t(working ? 'appSettings.vddWorking' : 'appSettings.vddRemove')}
          </button>
        )}
      </div>
      {notice && <Note>{notice}</Note>}
    </>
  );
}
