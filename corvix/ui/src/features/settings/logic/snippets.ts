import { PREF, writePref } from './terminalPrefs';

export interface Snippet {
  id: string;
  name: string;
  command: string;
  execute: boolean;
}

export function newSnippetId(now = Date.now()): string {
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `snippet-${now}-${random}`;
}

/** The stored snippets; elements without text id, name and command are dropped. */
export function readSnippets(storage: Storage | null): Snippet[] {
  let list: unknown;
  try {
    list = JSON.parse(storage?.getItem(PREF.snippets) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (item): item is Record<string, unknown> =>
        typeof item === 'object' &&
        item !== null &&
        typeof item.id === 'string' &&
        typeof item.name === 'string' &&
        typeof item.command === 'string',
    )
    .map((item) => ({
      id: item.id as string,
      name: item.name as string,
      command: item.command as string,
      execute: item.execute !== false,
    }));
}

export function writeSnippets(storage: Storage | null, snippets: readonly Snippet[]): void {
  writePref(storage, PREF.snippets, JSON.stringify(snippets));
}

/** The list with the snippet at `index` swapped with its neighbour; unchanged at the ends. */
export function moveSnippet(snippets: readonly Snippet[], index: number, step: -1 | 1): Snippet[] {
  const other = index + step;
  const next = [...snippets];
  if (index < 0 || other < 0 || other >= next.length) return next;
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export const canSaveSnippet = (name: string, command: string) => name.trim() !== '' && command.trim() !== '';
