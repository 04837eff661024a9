import { SECRET_FIELDS, type SecretField, type TabConfig } from '../../../model/types';

// The native save treats an absent secret as "leave the stored one alone" and an
// empty one as "delete it". The front end holds empty secrets for new tabs and
// may not hold a secret the native side saved itself (a password typed at the
// SSH prompt), so only secrets the user edited are sent; every other one is
// left out of store_set.

export interface SentSecret {
  tabId: string;
  field: SecretField;
  value: unknown;
}

export interface SecretEdits {
  /** Notes the secrets among the members the user changed. */
  note(tabId: string, changes: Partial<TabConfig>): void;
  forget(tabId: string): void;
  clear(): void;
  /** The tabs as store_set sends them, and the secrets that go with them. */
  outgoing(tabs: readonly TabConfig[]): { tabs: TabConfig[]; sent: SentSecret[] };
  /** After a save: edits that reached the native side unchanged need not be sent again. */
  settle(sent: readonly SentSecret[], currentTab: (tabId: string) => TabConfig | undefined): void;
}

export function createSecretEdits(): SecretEdits {
  const edited = new Map<string, Set<SecretField>>();

  return {
    note(tabId, changes) {
      const fields = SECRET_FIELDS.filter((field) => field in changes);
      if (fields.length === 0) return;
      const set = edited.get(tabId) ?? new Set();
      fields.forEach((field) => set.add(field));
      edited.set(tabId, set);
    },
    forget(tabId) {
      edited.delete(tabId);
    },
    clear() {
      edited.clear();
    },
    outgoing(tabs) {
      const sent: SentSecret[] = [];
      const outgoingTabs = tabs.map((tab) => {
        const copy = { ...tab };
        for (const field of SECRET_FIELDS) {
          if (!(field in copy)) continue;
          if (edited.get(tab.id)?.has(field)) sent.push({ tabId: tab.id, field, value: copy[field] });
          else delete copy[field];
        }
        return copy;
      });
      return { tabs: outgoingTabs, sent };
    },
    settle(sent, currentTab) {
      for (const { tabId, field, value } of sent) {
        if (currentTab(tabId)?.[field] !== value) continue;
        const set = edited.get(tabId);
        set?.delete(field);
        if (set?.size === 0) edited.delete(tabId);
      }
    },
  };
}
