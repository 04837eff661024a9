import { useEffect, useRef } from 'react';
import { corvix } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { showNotice } from '../store/notices';
import { writeTerminal } from '../store/terminalWrites';

/**
 * Main window: types the auto-responses the native side reports and shows the
 * matches and time-outs. (The rule lists are kept in step by startExpectRulesSync.)
 */
export function useExpectResponses(): void {
  const { t } = useTranslation();
  const translate = useRef(t);
  translate.current = t;

  useEffect(() => {
    const unsubscribers: Promise<() => void>[] = [
      corvix.onExpectMatch((payload: unknown) => {
        const { tabId, pattern, text } = (payload ?? {}) as { tabId?: unknown; pattern?: unknown; text?: unknown };
        if (typeof tabId !== 'string' || typeof text !== 'string') return;
        // The response goes out like typed input, so logs and recordings treat it the same way.
        void writeTerminal(tabId, text).catch(() => undefined);
        showNotice('success', translate.current('terminal.expectMatched', { pattern: String(pattern ?? '') }), 2600);
      }),
      corvix.onExpectTimeout((payload: unknown) => {
        const { pattern } = (payload ?? {}) as { pattern?: unknown };
        showNotice('error', translate.current('terminal.expectTimeout', { pattern: String(pattern ?? '') }), 5000);
      }),
    ];
    return () => {
      for (const pending of unsubscribers) void pending.then((stop) => stop());
    };
  }, []);
}
