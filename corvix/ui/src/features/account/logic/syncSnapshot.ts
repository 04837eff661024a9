import type { CloudWorkspace } from '../../workspace';

/** The workspace members a push carries, in their order; tabs with every field, secrets included. */
export function syncSnapshotText(workspace: Required<CloudWorkspace>): string {
  const { tabs, closedTabs, groups, activeTabId, language, theme, cmdAliasSettings } = workspace;
  return JSON.stringify({ tabs, closedTabs, groups, activeTabId, language, theme, cmdAliasSettings });
}
