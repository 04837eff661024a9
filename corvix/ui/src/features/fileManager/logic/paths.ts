// Joining and walking paths on both sides of the pane, and the check that keeps
// a name from a server inside the folder it is joined to.

export function remoteJoin(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

export function remoteParent(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  if (trimmed === '') return '/';
  const cut = trimmed.lastIndexOf('/');
  return cut <= 0 ? '/' : trimmed.slice(0, cut);
}

/** The folder a remote file lies in: the path without its last component. */
export const remoteFolderOf = (path: string) => remoteParent(path);

const separatorOf = (folder: string) => (folder.includes('\\') ? '\\' : '/');

export function localJoin(folder: string, name: string): string {
  if (folder.endsWith('/') || folder.endsWith('\\')) return folder + name;
  return `${folder}${separatorOf(folder)}${name}`;
}

const DRIVE_ROOT = /^[A-Za-z]:[\\/]?$/;
export const isDriveRoot = (path: string) => DRIVE_ROOT.test(path);

export function localParent(path: string): string {
  const separator = separatorOf(path);
  const trimmed = path.replace(/[\\/]+$/, '');
  if (trimmed === '') return path.startsWith('/') ? '/' : path;
  const cut = Math.max(trimmed.lastIndexOf('\\'), trimmed.lastIndexOf('/'));
  if (cut < 0) return trimmed;
  const parent = trimmed.slice(0, cut);
  if (/^[A-Za-z]:$/.test(parent)) return parent + separator;
  return parent === '' ? '/' : parent;
}

/** A name that stays inside the folder it is joined to: no separators, no NUL, not empty, "." or "..". */
export function isSafeEntryName(name: string): boolean {
  return name !== '' && name !== '.' && name !== '..' && !/[/\\\0]/.test(name);
}
