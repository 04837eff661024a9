// Importing a colour-scheme file from the appearance page: read through the
// native side (which refuses files over 2 MB), parsed, and added to the
// stored schemes.
import type { CommandResults } from '../../../api/commandContract';
import { addImportedSchemes, parseColorSchemeFile, type ColorScheme } from '../../terminal';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export type SchemeImportOutcome =
  | { kind: 'imported'; schemes: ColorScheme[] }
  | { kind: 'empty' }
  | { kind: 'invalid' };

/** The text after the last slash or backslash. */
const fileNameOf = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

/** Reads, parses and stores the schemes of the file at `path`; an unreadable file counts as invalid. */
export async function importSchemeFile(
  path: string,
  readText: (path: string) => Promise<CommandResults['read_text_file']>,
  storage: Store | null,
): Promise<SchemeImportOutcome> {
  let text: unknown;
  try {
    text = await readText(path);
  } catch {
    return { kind: 'invalid' };
  }
  if (typeof text !== 'string') return { kind: 'invalid' };
  const parsed = parseColorSchemeFile(fileNameOf(path), text);
  if (!parsed.ok) return { kind: parsed.error === 'empty' ? 'empty' : 'invalid' };
  return { kind: 'imported', schemes: addImportedSchemes(storage, parsed.schemes) };
}

/** The message of an outcome: its catalogue key and values. */
export function schemeImportMessage(outcome: SchemeImportOutcome): [string, Record<string, string | number>?] {
  if (outcome.kind === 'empty') return ['appSettings.colorSchemeEmpty'];
  if (outcome.kind === 'invalid') return ['appSettings.colorSchemeInvalid'];
  const [first] = outcome.schemes;
  return outcome.schemes.length > 1
    ? ['appSettings.colorSchemeImportedMany', { count: outcome.schemes.length }]
    : ['appSettings.colorSchemeImported', { name: first.name }];
}
