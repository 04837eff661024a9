import type { RemoteEntry } from './entries';

// The pane's own clipboard of remote entries, pasted by copying or moving them
// into another remote folder.

export type Clipboard = { mode: 'copy' | 'cut'; items: { name: string; is_dir: boolean }[]; sourcePath: string };

/** What a copy or cut takes: the row acted on unless it is one of the checked rows, then the checked rows. */
export function clipboardItems(row: RemoteEntry | null, checked: readonly RemoteEntry[], checkedNames: ReadonlySet<string>): readonly RemoteEntry[] {
  if (row && !(checkedNames.has(row.name) && checked.length > 0)) return [row];
  return checked.length > 0 ? checked : row ? [row] : [];
}

export const canPaste = (clipboard: Clipboard | null, connected: boolean, remotePath: string): clipboard is Clipboard =>
  clipboard !== null && clipboard.items.length > 0 && connected && clipboard.sourcePath !== remotePath;
