// The helped machine's consent prompt for an assistance request: approve or
// decline within the request's lifetime.
import type { CorvixApi } from '../../../api';
import type { AssistRequestEvent } from '../../../api/commandContract';
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { overlayHole } from '../../../components/overlayHole';
import { useEscapeClose } from '../../../components/escapeClose';

export type AssistRequest = AssistRequestEvent;

export type AssistDecideApi = Pick<CorvixApi, 'assistDecide'>;

export function AssistRequestDialog({ request, api, onDone }: { request: AssistRequest | null; api: AssistDecideApi; onDone(): void }) {
  const { t } = useTranslation();
  const lifetime = Math.max(1, request?.ttl || 60);
  const [left, setLeft] = useState(lifetime);
  const [deciding, setDeciding] = useState(false);
  const [approved, setApproved] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const decidingRef = useRef(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  useEffect(() => {
    if (!request) return;
    decidingRef.current = false;
    setDeciding(false);
    setApproved(false);
    setError('');
    setInfo('');
    let remaining = Math.max(1, request.ttl || 60);
    setLeft(remaining);
    const timer = setInterval(() => {
      remaining = remaining > 1 ? remaining - 1 : 0;
      setLeft(remaining);
      if (remaining > 0) return;
      clearInterval(timer);
      if (!decidingRef.current) onDone();
    }, 1000);
    return () => clearInterval(timer);
  }, [request, onDone]);

  // Escape declines: the prompt has no other way to close than an answer.
  const decline = useRef(() => {});
  useEscapeClose(() => decline.current(), request !== null);

  if (!request) return null;

  const closeLater = (ms: number) => setTimeout(() => alive.current && onDone(), ms);
  const decide = async (approve: boolean) => {
    if (decidingRef.current) return;
    decidingRef.current = true;
    setDeciding(true);
    setError('');
    try {
      const answer = await api.assistDecide(request.requestId, approve);
      if (!alive.current) return;
      if (answer?.ok !== true) {
        setError(t('assist.reqGone'));
        decidingRef.current = false;
        setDeciding(false);
        closeLater(1600);
      } else if (approve) {
        setApproved(true);
        setInfo(t('assist.reqApproved'));
        closeLater(1200);
      } else {
        onDone();
      }
    } catch (failure) {
      if (!alive.current) return;
      setError(errorText(failure, String(failure)));
      decidingRef.current = false;
      setDeciding(false);
    }
  };
  decline.current = () => void decide(false);
  const percent = Math.min(100, Math.max(0, (left / lifetime) * 100));
  return (
    <div className="assist-overlay" {...overlayHole} role="dialog" aria-modal="true" data-view="assist-request">
      <div className="assist-modal">
        <h3>{t('assist.reqTitle')}</h3>
        <div className="assist-from">{request.from || t('assist.someone')}</div>
        {request.fromDev && <div className="assist-sub">{request.fromDev}</div>}
        {request.ip && <div className="assist-sub">{request.ip}</div>}
        <p>{t('assist.reqMessage')}</p>
        <div className="assist-bar"><div style={{ width: `${percent}%` }} /></div>
        <div className="assist-countdown">{t('assist.reqCountdown')} {left}s</div>
        {error && <div className="assist-notice error">{error}</div>}
        {info && <div className="assist-notice info">{info}</div>}
        <div className="assist-actions">
          <button disabled={deciding} onClick={() => void decide(false)}>{t('assist.reqReject')}</button>
          <button disabled={deciding || approved} onClick={() => void decide(true)}>{deciding ? t('assist.reqDeciding') : t('assist.reqApprove')}</button>
        </div>
        <div className="assist-foot">{t('assist.reqFoot')}</div>
      </div>
    </div>
  );
}
