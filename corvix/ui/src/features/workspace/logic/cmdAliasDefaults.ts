import type { CmdAlias } from '../../../model/types';

/** The built-in CMD aliases, in their fixed order; each one's id is its name. */
export const DEFAULT_CMD_ALIASES: readonly Readonly<CmdAlias>[] = [
  ['clear', 'cls', 'Clear the CMD screen'],
  ['ls', 'dir $*', 'List files'],
  ['ll', 'dir $*', 'List files'],
  ['la', 'dir /a $*', 'List all files'],
  ['pwd', 'cd', 'Print current directory'],
  ['cat', 'type $*', 'Print file contents'],
  ['grep', 'findstr $*', 'Search text'],
  ['which', 'where $*', 'Find executable path'],
  ['open', 'explorer $*', 'Open with Explorer'],
  ['aliases', 'doskey /macros', 'Show active aliases'],
].map(([name, command, description]) => ({ id: name, name, command, enabled: true, description }));
