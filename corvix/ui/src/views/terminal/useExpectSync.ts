import { useEffect, useRef } from 'react';
import { corvix } from '../../api';
import { useTranslation } from '../../i18n/LanguageProvider';
import { useWorkspace } from '../../stores/workspaceStore';
import { showNotice } from './notices';
import { writeTerminal } from './terminalWrites';

const NO_RULES = ['rdp', 'desk'];

/**
 * Main window: keeps the native rule lists in step with the tabs' rules and types
 * the auto-responses the native side reports.
 */
export function useExpectSync(): void {
  const { t } = useTranslation();
  const tabs = useWorkspace((s) => s.tabs);
  const sent = useRef(new Map<string, string>());
  const translate = useRef(t);
  translate.current = t;

  useEffect(() => {
    const cache = sent.current;
    const present = new Set<string>();
    for (const tab of tabs) {
      if (NO_RULES.includes(tab.shellType ?? '')) continue;
      present.add(tab.id);
      const rules = tab.expectRules ?? [];
      const text = JSON.stringify(rules);
      if (cache.get(tab.id) === text) continue;
      cache.set(tab.id, text);
      void corvix.expectSetRules(tab.id, rules).catch(() => undefined);
    }
    for (const id of [...cache.keys()]) if (!present.has(id)) cache.delete(id);
  }, [tabs]);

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
