// Rows of both sides: size texts, types, icon kinds, the hidden filter and sorting.

import type { LocalEntry, RemoteEntry } from '../../../api/commandContract';

export type { LocalEntry, RemoteEntry };

/** What a row shows: a server name that is not UTF-8 reads in its decoded form; `name` stays what operations send. */
export const shownName = (entry: { name: string; displayName?: string | null }): string => entry.displayName || entry.name;

export type SortField = 'name' | 'size' | 'type' | 'modified' | 'permissions' | 'owner';
export interface SortOrder {
  field: SortField;
  direction: 'asc' | 'desc';
}
export const DEFAULT_SORT: SortOrder = { field: 'name', direction: 'asc' };

/** Clicking a head sorts by it ascending; clicking the active head again reverses. */
export const nextSort = (current: SortOrder, field: SortField): SortOrder =>
  current.field === field ? { field, direction: current.direction === 'asc' ? 'desc' : 'asc' } : { field, direction: 'asc' };

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function sizeText(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}

/** Seconds since 1970 as a number; missing, zero or non-numeric gives null. */
export function modifiedSeconds(value: string | null | undefined): number | null {
  if (value === null || value === undefined || value.trim() === '') return null;
  const seconds = Number(value);
  return Number.isFinite(seconds) && seconds !== 0 ? seconds : null;
}

export function modifiedText(value: string | null | undefined): string {
  const seconds = modifiedSeconds(value);
  return seconds === null ? '' : new Date(seconds * 1000).toLocaleString();
}

export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1);
}

export type IconKind =
  | 'folder' | 'file' | 'image' | 'code' | 'archive' | 'exec' | 'audio' | 'video' | 'doc' | 'sheet' | 'db' | 'font' | 'key';

const ICON_EXTENSIONS: Record<Exclude<IconKind, 'folder' | 'file'>, string> = {
  image: 'png jpg jpeg gif bmp webp svg ico tiff tif psd heic avif',
  code: 'js mjs cjs ts tsx jsx json json5 html htm css scss sass less vue svelte py pyw rs go java kt swift c h cpp cxx hpp hh cs rb php sh bash zsh fish bat cmd ps1 psm1 lua pl pm r jl dart scala ex exs erl hs clj vim asm gradle cmake make mk mkfile dockerfile xml yml yaml toml ini cfg conf properties editorconfig gitignore gitattributes',
  archive: 'zip rar 7z tar gz bz2 xz tgz tbz2 zst lz4 iso dmg cab whl',
  exec: 'exe msi dll sys com app deb rpm apk jar appimage run msiexec',
  audio: 'mp3 wav flac ogg oga m4a aac wma opus mid midi',
  video: 'mp4 m4v avi mkv mov wmv flv webm mpg mpeg rm rmvb 3gp m2ts mts',
  doc: 'txt md markdown rmd pdf doc docx odt rtf pages log nfo tex epub mobi',
  sheet: 'xls xlsx xlsm ods csv tsv numbers ppt pptx odp',
  db: 'db sqlite sqlite3 mdb accdb bak dump',
  font: 'ttf otf woff woff2 eot',
  key: 'pem key crt cer ppk p12 pfx pub gpg asc',
};
const KIND_OF_EXTENSION = new Map(
  Object.entries(ICON_EXTENSIONS).flatMap(([kind, list]) => list.split(' ').map((ext) => [ext, kind as IconKind])),
);

export function iconKind(name: string, isDir: boolean): IconKind {
  if (isDir) return 'folder';
  const ext = extensionOf(name)?.toLowerCase();
  return (ext && KIND_OF_EXTENSION.get(ext)) || 'file';
}

/** The type column: empty for folders, the upper-cased extension, or null when the file has none. */
export const typeOf = (name: string, isDir: boolean): string | null =>
  isDir ? '' : (extensionOf(name)?.toUpperCase() ?? null);

const NATURAL = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
const LAST = '\uffff';

interface Sortable {
  name: string;
  is_dir: boolean;
  size: number;
  modified: string | null;
  permissions?: string | null;
  owner?: string | null;
  displayName?: string | null;
}

function compareField(a: Sortable, b: Sortable, field: SortField): number {
  const byName = NATURAL.compare(shownName(a), shownName(b));
  const thenByName = (difference: number) => (difference === 0 ? byName : difference);
  const text = (value: string | null | undefined) => (value ? value : LAST);
  const byText = (x: string, y: string) => thenByName(x < y ? -1 : x > y ? 1 : 0);
  switch (field) {
    case 'name':
      return byName;
    case 'size':
      return a.is_dir && b.is_dir ? byName : thenByName(a.size - b.size);
    case 'permissions':
    case 'owner':
      return byText(text(a[field]), text(b[field]));
    case 'type':
      return byText(typeOf(a.name, a.is_dir) ?? LAST, typeOf(b.name, b.is_dir) ?? LAST);
    case 'modified':
      return thenByName((modifiedSeconds(a.modified) ?? 0) - (modifiedSeconds(b.modified) ?? 0));
  }
}

/** Folders first in both directions; descending reverses the field's order only. */
export function sortEntries<T extends Sortable>(entries: readonly T[], order: SortOrder): T[] {
  const sign = order.direction === 'asc' ? 1 : -1;
  return [...entries].sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return sign * compareField(a, b, order.field);
  });
}

export const visibleLocal = (entries: readonly LocalEntry[], showHidden: boolean) =>
  showHidden ? [...entries] : entries.filter((entry) => !entry.is_hidden);

export const visibleRemote = (entries: readonly RemoteEntry[], showHidden: boolean) =>
  showHidden ? [...entries] : entries.filter((entry) => !entry.name.startsWith('.'));
