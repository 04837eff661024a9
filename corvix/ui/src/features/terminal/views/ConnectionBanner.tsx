import { useEffect, useState } from 'react';
import { corvix } from '../../../api';
import { CONNECTION_EVENT, type ConnectionState } from '../../../api/eventChannel';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { overlayHole } from '../../../components/overlayHole';

/** Says so while the page's event stream to the host is down. */
export function ConnectionBanner() {
  const { t } = useTranslation();
  const [state, setState] = useState<ConnectionState>('restored');
  useEffect(() => {
    const stop = corvix.subscribe(CONNECTION_EVENT, ({ payload }) => setState(payload.state));
    return () => void stop.then((unsubscribe) => unsubscribe()).catch(() => undefined);
  }, []);
  if (state === 'restored') return null;
  return (
    <div className="connection-banner" role="alert" {...overlayHole} data-connection={state}>
      {t(state === 'refused' ? 'app.connectionRefused' : 'app.connectionLost')}
    </div>
  );
}
