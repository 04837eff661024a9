import type { CorvixApi } from '../../../api';
import type { ExpectRule, TabConfig } from '../../../model/types';

export type ExpectRulesApi = Pick<CorvixApi, 'expectSetRules'>;

const WITHOUT_RULES = new Set(['rdp', 'desk']);

/**
 * Sends each tab's auto-response rules: the first time a tab is seen and again
 * whenever its list differs, as JSON text, from the one last sent. rdp and desk
 * tabs get none. Failures are ignored.
 */
export function createExpectRulesSync(api: ExpectRulesApi) {
  const sent = new Map<string, string>();
  return (tabs: readonly TabConfig[]) => {
    const present = new Set<string>();
    for (const tab of tabs) {
      present.add(tab.id);
      if (WITHOUT_RULES.has(tab.shellType ?? '')) continue;
      const rules = Array.isArray(tab.expectRules) ? (tab.expectRules as ExpectRule[]) : [];
      const text = JSON.stringify(rules);
      if (sent.get(tab.id) === text) continue;
      sent.set(tab.id, text);
      api.expectSetRules(tab.id, rules).catch(() => undefined);
    }
    // A tab that went away is new again when it comes back (reopened).
    for (const id of [...sent.keys()]) if (!present.has(id)) sent.delete(id);
  };
}

/** Keeps the rules of a store's tabs sent; returns the unsubscribe. */
export function startExpectRulesSync(
  store: { getState(): { tabs: TabConfig[] }; subscribe(listener: (state: { tabs: TabConfig[] }) => void): () => void },
  api: ExpectRulesApi,
): () => void {
  const sync = createExpectRulesSync(api);
  sync(store.getState().tabs);
  return store.subscribe((state) => sync(state.tabs));
}
