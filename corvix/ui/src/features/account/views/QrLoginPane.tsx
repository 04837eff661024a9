import { useEffect, useRef } from 'react';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { qrFrameUrl, type QrLogin } from '../logic/signIn';
import { drawQrCode } from './drawQrCode';

export interface QrView {
  status: 'idle' | 'loading' | 'waiting' | 'error' | 'success';
  message: string;
  login: QrLogin | null;
  /** The service's QR page in a frame, or the code drawn here from its content. */
  mode: 'iframe' | 'content';
  issuedAt?: number;
}

interface QrLoginPaneProps {
  view: QrView;
  onReload(): void;
  onOpenInBrowser(url: string): void;
  onContentFailed(): void;
}

function QrCanvas({ content, onFailed }: { content: string; onFailed(): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (canvas.current && !drawQrCode(canvas.current, content, window.devicePixelRatio || 1)) onFailed();
  }, [content, onFailed]);
  return <canvas ref={canvas} className="login-qrcode-canvas" />;
}

export function QrLoginPane({ view, onReload, onOpenInBrowser, onContentFailed }: QrLoginPaneProps) {
  const { t } = useTranslation();
  if (view.status === 'idle' || view.status === 'loading') return <div className="login-status">{t('login.loading')}</div>;
  if (view.status === 'success') return <div className="login-status success">{t('login.success')}</div>;
  if (view.status === 'error' || !view.login) {
    return (
      <div className="login-qrcode-area">
        <div className="login-status error">{view.message || t('login.qrFailed')}</div>
        <button type="button" className="login-email-submit" onClick={onReload}>
          {t('login.retry')}
        </button>
      </div>
    );
  }
  const frameUrl = qrFrameUrl(view.login.pageUrl);
  return (
    <div className="login-qrcode-area">
      {view.mode === 'content' && view.login.content ? (
        <QrCanvas content={view.login.content} onFailed={onContentFailed} />
      ) : (
        // Another site's page: sandboxed, no referrer, and never our own origin (the policy allows only its host).
        <iframe
          key={view.login.state}
          className="login-qrcode-frame"
          src={frameUrl}
          title={t('login.scanHint')}
          width={300}
          height={400}
          scrolling="no"
          sandbox="allow-scripts allow-same-origin"
          referrerPolicy="no-referrer"
        />
      )}
      <div className="login-qrcode-hint">{t('login.scanHint')}</div>
      <div className="login-qrcode-actions">
        <button type="button" className="login-link-btn" onClick={onReload}>
          {t('login.refreshQr')}
        </button>
        <button type="button" className="login-link-btn" onClick={() => onOpenInBrowser(frameUrl)}>
          {t('login.openInBrowser')}
        </button>
      </div>
    </div>
  );
}
