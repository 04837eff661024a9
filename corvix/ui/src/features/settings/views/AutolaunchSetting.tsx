import { useEffect, useState } from 'react';
import { corvix, errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { Note, SettingRow } from './SettingRow';

interface AutolaunchStatus {
  installed: boolean;
  supported: boolean;
}

const readStatus = (value: unknown): AutolaunchStatus | null => {
  const status = value as Partial<AutolaunchStatus> | null;
  return status && typeof status === 'object'
    ? { installed: status.installed === true, supported: status.supported === true }
    : null;
};

/** The start-at-logon switch: shown when the host supports it, unknown counting as off. */
export function AutolaunchSetting() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<AutolaunchStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const refresh = () =>
    corvix.autolaunchStatus().then(
      (value) => setStatus(readStatus(value)),
      () => setStatus(null),
    );
  useEffect(() => void refresh(), []);

  if (!status?.supported) return null;
  const toggle = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await corvix.autolaunchSet(!status.installed);
    } catch (error) {
      setFailure(t('devices.autolaunch.toggleFailed', { reason: errorText(error, String(error)) }));
    }
    await refresh();
    setBusy(false);
  };
  return (
    <>
      <SettingRow label={t('devices.autolaunch.title')} description={t('devices.autolaunch.hint')}>
        <span className={`autolaunch-state ${status.installed ? 'on' : 'off'}`} data-testid="autolaunch-state">
          {t(status.installed ? 'devices.autolaunch.installed' : 'devices.autolaunch.notInstalled')}
        </span>{' '}
        <button type="button" data-testid="autolaunch-toggle" disabled={busy} onClick={() => void toggle()}>
          {t(status.installed ? 'devices.autolaunch.disable' : 'devices.autolaunch.enable')}
        </button>
      </SettingRow>
      {failure && <Note warning>{failure}</Note>}
    </>
  );
}
