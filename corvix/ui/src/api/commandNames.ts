import { COMMAND_CONTRACT } from './commandContract';

// Every command the front end calls, by key: the command's name in upper case,
// but for the two keys below.

type ContractName = keyof typeof COMMAND_CONTRACT;

/** Keys that are not the upper-cased name. */
const KEY_OF = {
  renderer_log_line: 'APP_LOG_LINE',
  desk_host_open_a11y_settings: 'DESK_HOST_OPEN_A11Y',
} as const satisfies Partial<Record<ContractName, string>>;

/** The phone-only screen-sharing host's commands, which this page never sends. */
const NOT_SENT = ['desk_host_self_test', 'desk_host_start', 'desk_host_stop'] as const satisfies readonly ContractName[];

type SentName = Exclude<ContractName, (typeof NOT_SENT)[number]>;
type KeyOf<N extends string> = N extends keyof typeof KEY_OF ? (typeof KEY_OF)[N] : Uppercase<N>;

export const COMMAND_NAMES = Object.freeze(
  Object.fromEntries(
    Object.keys(COMMAND_CONTRACT)
      .filter((name) => !(NOT_SENT as readonly string[]).includes(name))
      .map((name) => [(KEY_OF as Record<string, string>)[name] ?? name.toUpperCase(), name]),
  ),
) as { readonly [N in SentName as KeyOf<N>]: N };

export type CommandKey = keyof typeof COMMAND_NAMES;
export type CommandName = (typeof COMMAND_NAMES)[CommandKey];
