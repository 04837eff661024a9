import { sortEntries, visibleLocal, visibleRemote, type LocalEntry, type RemoteEntry, type SortOrder } from './entries';

// What each side of a pane shows of its listing, and which of the shown rows
// are checked or highlighted. Local rows are keyed by path, remote rows by name.

type PerSide<T> = { local: T; remote: T };

export interface SidesInput {
  localEntries: readonly LocalEntry[];
  remoteEntries: readonly RemoteEntry[];
  showHidden: boolean;
  sort: PerSide<SortOrder>;
  checked: PerSide<ReadonlySet<string>>;
  high: PerSide<string | null>;
}

export interface Shown<T> {
  rows: T[];
  checked: T[];
  highlighted: T | null;
}

export interface Sides {
  local: Shown<LocalEntry>;
  remote: Shown<RemoteEntry>;
}

export const localKey = (entry: LocalEntry) => entry.path;
export const remoteKey = (entry: RemoteEntry) => entry.name;

export const localRowsOf = (entries: readonly LocalEntry[], showHidden: boolean, sort: SortOrder) => sortEntries(visibleLocal(entries, showHidden), sort);
export const remoteRowsOf = (entries: readonly RemoteEntry[], showHidden: boolean, sort: SortOrder) => sortEntries(visibleRemote(entries, showHidden), sort);

function shown<T>(rows: T[], key: (entry: T) => string, checked: ReadonlySet<string>, high: string | null): Shown<T> {
  return {
    rows,
    checked: rows.filter((entry) => checked.has(key(entry))),
    highlighted: rows.find((entry) => key(entry) === high) ?? null,
  };
}

/** Both sides; the sorted rows may be given when already at hand. */
export function sidesOf(
  input: SidesInput,
  local = localRowsOf(input.localEntries, input.showHidden, input.sort.local),
  remote = remoteRowsOf(input.remoteEntries, input.showHidden, input.sort.remote),
): Sides {
  return {
    local: shown(local, localKey, input.checked.local, input.high.local),
    remote: shown(remote, remoteKey, input.checked.remote, input.high.remote),
  };
}

/** The checked keys after select-all: none when every shown row was checked, else every shown row. */
export const toggledAll = <T>(side: Shown<T>, key: (entry: T) => string): string[] =>
  side.rows.length > 0 && side.checked.length === side.rows.length ? [] : side.rows.map(key);

/** The rows an action on the selection takes: the checked ones, else the highlighted one. */
export const selectionOf = <T>(side: Shown<T>): T[] => (side.checked.length > 0 ? side.checked : side.highlighted ? [side.highlighted] : []);
