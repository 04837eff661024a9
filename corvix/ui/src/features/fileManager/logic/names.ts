// What the pane accepts as a typed name, and the custom command's path word.

/** A new folder name: refused when blank or holding a separator (a backslash too on the local side). */
export function folderNameToCreate(answer: string | null, side: 'local' | 'remote'): string | null {
  if (answer === null || answer.trim() === '') return null;
  if (answer.includes('/') || (side === 'local' && answer.includes('\\'))) return null;
  return answer.trim();
}

export type RenameVerdict = { kind: 'skip' } | { kind: 'invalid' } | { kind: 'rename'; name: string };

export function renameVerdict(oldName: string, answer: string | null): RenameVerdict {
  if (answer === null || answer.trim() === '' || answer === oldName) return { kind: 'skip' };
  if (answer.includes('/') || answer !== answer.trim()) return { kind: 'invalid' };
  return { kind: 'rename', name: answer };
}

/** A typed full remote path for a move or a copy, or null when nothing is to be done. */
export function targetPath(fullPath: string, answer: string | null): string | null {
  if (answer === null || answer.trim() === '' || answer.trim() === fullPath) return null;
  return answer.trim();
}

/** One POSIX shell word: single quotes, each inner quote written '\''. */
export const shellQuote = (text: string) => `'${text.replaceAll("'", "'\\''")}'`;

/** The custom command with every "!" replaced by the quoted full path, or null for a blank answer. */
export function customCommandLine(answer: string | null, fullPath: string): string | null {
  if (answer === null || answer.trim() === '') return null;
  return answer.replaceAll('!', shellQuote(fullPath));
}
