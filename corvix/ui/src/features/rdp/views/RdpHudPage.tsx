import './rdp.css';
import { useCallback, useEffect, useState } from 'react';
import { corvix, EVENT_NAMES } from '../../../api';
import { LanguageProvider, useTranslation } from '../../../i18n/LanguageProvider';

interface HudParams {
  tabId: string;
  host: string;
  lang: string;
  theme: string | null;
  fullscreen: boolean;
  /** The window is not see-through (no compositor): the bar shows itself all the time. */
  opaque: boolean;
}

export function readHudParams(search: string): HudParams {
  const query = new URLSearchParams(search);
  return {
    tabId: query.get('tabId') ?? '',
    host: query.get('host') ?? '',
    lang: query.get('lang') || 'zh-CN',
    theme: query.get('theme'),
    fullscreen: query.get('fs') !== '0',
    opaque: query.get('opaque') === '1',
  };
}

/** The toolbar window's page ("?hud=1"): the remote host and two buttons, over a transparent window or as an opaque bar. */
export function RdpHudPage() {
  const [params] = useState(() => readHudParams(location.search));
  useEffect(() => {
    document.documentElement.classList.add('rdp-hud-body');
    document.body.classList.add('rdp-hud-body');
    if (params.theme) document.documentElement.dataset.theme = params.theme;
  }, [params.theme]);
  return (
    <LanguageProvider language={params.lang}>
      <RdpHudBar tabId={params.tabId} host={params.host} initiallyFullscreen={params.fullscreen} opaque={params.opaque} />
    </LanguageProvider>
  );
}

interface RdpHudBarProps {
  tabId: string;
  host: string;
  initiallyFullscreen: boolean;
  opaque?: boolean;
}

export function RdpHudBar({ tabId, host, initiallyFullscreen, opaque = false }: RdpHudBarProps) {
  const { t } = useTranslation();
  const [fullscreen, setFullscreen] = useState(initiallyFullscreen);
  const send = useCallback((action: string) => corvix.broadcast(EVENT_NAMES.RDP_HUD_COMMAND, { tabId, action }), [tabId]);

  useEffect(() => {
    const listening = corvix.subscribe(EVENT_NAMES.RDP_HUD_STATE, ({ payload }) => {
      if (payload.tabId === tabId) setFullscreen(payload.fullscreen);
    });
    return () => void listening.then((stop) => stop(), () => undefined);
  }, [tabId]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      send(fullscreen ? 'toggle-fullscreen' : 'dismiss');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [fullscreen, send]);

  return (
    <div className={`rdp-hud-bar${opaque ? ' is-opaque' : ''}`} role="toolbar">
      <span className="rdp-host-chip" title={host}>
        {host}
      </span>
      <button type="button" title={t('rdp.hudGrabKeyboardHint')} onClick={() => send('grab-keyboard')}>
        {t('rdp.hudGrabKeyboard')}
      </button>
      <button type="button" onClick={() => send('dismiss')}>
        {t(fullscreen ? 'rdp.exitFullscreen' : 'rdp.hudDismiss')}
      </button>
    </div>
  );
}
