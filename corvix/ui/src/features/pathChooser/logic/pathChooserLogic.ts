// Paths and listings of the in-page chooser, which stands in for the desktop's
// file choosers in a browser. Paths are the native side's (POSIX) paths.
import type { FileFilter, PathDialogKind } from '../../../api';

/** One entry of local_list. */
export interface LocalEntry {
  name: string;
  is_dir: boolean;
  size: number;
  modified: number | null;
  path: string;
  is_hidden: boolean;
}

/** The path with repeated and trailing slashes dropped, as the user might type it. */
export function normalPath(path: string): string {
  const collapsed = path.replace(/\/{2,}/g, '/');
  return collapsed.length > 1 ? collapsed.replace(/\/$/, '') : collapsed;
}

export function parentOf(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const cut = trimmed.lastIndexOf('/');
  return cut <= 0 ? '/' : trimmed.slice(0, cut);
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** A name the user may type for a file to save: not empty, no folder part, not "." or "..". */
export function isPlainFileName(name: string): boolean {
  return name !== '' && name !== '.' && name !== '..' && !name.includes('/') && !name.includes('\0');
}

export function matchesFilter(name: string, filter: FileFilter | undefined): boolean {
  if (!filter) return true;
  const lower = name.toLowerCase();
  return filter.extensions.some((extension) => extension === '*' || lower.endsWith(`.${extension.toLowerCase()}`));
}

/** Folders first, then the files that the kind and the filter let through, each by name. */
export function visibleEntries(entries: LocalEntry[], kind: PathDialogKind, filter: FileFilter | undefined): LocalEntry[] {
  const byName = (a: LocalEntry, b: LocalEntry) => a.name.localeCompare(b.name);
  const folders = entries.filter((entry) => entry.is_dir).sort(byName);
  if (kind === 'openFolder') return folders;
  const files = entries.filter((entry) => !entry.is_dir && matchesFilter(entry.name, filter)).sort(byName);
  return [...folders, ...files];
}

/** Where the chooser starts: the default path's folder first when it names one, the given fallbacks after. */
export function startCandidates(defaultPath: string | undefined, fallbacks: string[]): string[] {
  const candidates: string[] = [];
  if (defaultPath && defaultPath.startsWith('/')) candidates.push(defaultPath, parentOf(defaultPath));
  return [...candidates, ...fallbacks, '/'];
}
