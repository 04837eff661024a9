import type {
  CmdAlias,
  CmdAliasSettings,
  SessionLogMode,
  SessionLogSettings,
  SessionRecSettings,
} from '../../../model/types';
import { DEFAULT_CMD_ALIASES } from './cmdAliasDefaults';
import { trimWhiteSpace } from './whiteSpace';

export { normalizeLanguage } from '../../../i18n/locales';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function defaultAliasSettings(): CmdAliasSettings {
  return { enabled: true, aliases: DEFAULT_CMD_ALIASES.map((alias) => ({ ...alias })) };
}

/** The ten defaults in order, each overlaid by the user's alias of its id, then the user's other aliases. */
export function normalizeAliasSettings(settings: unknown): CmdAliasSettings {
  if (!isObject(settings) || !Array.isArray(settings.aliases)) return defaultAliasSettings();
  const kept = settings.aliases.flatMap(cleanAlias);
  const byId = new Map(kept.map((alias) => [alias.id, alias]));
  const defaults = DEFAULT_CMD_ALIASES.map((fallback) => {
    const own = byId.get(fallback.id);
    if (!own) return { ...fallback };
    return { ...fallback, ...own, id: fallback.id, description: own.description ?? fallback.description };
  });
  const defaultIds = new Set(DEFAULT_CMD_ALIASES.map((alias) => alias.id));
  return {
    enabled: settings.enabled !== false,
    aliases: [...defaults, ...kept.filter((alias) => !defaultIds.has(alias.id))],
  };
}

function cleanAlias(alias: unknown): CmdAlias[] {
  if (!isObject(alias) || typeof alias.name !== 'string' || typeof alias.command !== 'string') return [];
  const name = trimWhiteSpace(alias.name);
  const command = trimWhiteSpace(alias.command);
  if (name === '' || command === '') return [];
  const id = typeof alias.id === 'string' && alias.id !== '' ? alias.id : name.toLowerCase();
  const { description, ...rest } = alias;
  const cleaned: CmdAlias = { ...rest, id, name, command, enabled: alias.enabled !== false };
  // The native record takes a description only as text; anything else would refuse the whole workspace.
  if (typeof description === 'string') cleaned.description = description;
  return [cleaned];
}

export function sessionLogDefaults(): SessionLogSettings {
  return { enabled: true, dir: '', mode: 'all', maxFileMb: 20, redact: true };
}

const SESSION_LOG_MODES: readonly SessionLogMode[] = ['inherit', 'off', 'all', 'commands', 'errors'];

export function normalizeSessionLog(settings: unknown): SessionLogSettings {
  if (!isObject(settings)) return sessionLogDefaults();
  const mode = SESSION_LOG_MODES.find((known) => known === settings.mode) ?? 'all';
  return {
    enabled: settings.enabled !== false,
    dir: typeof settings.dir === 'string' ? settings.dir : '',
    mode,
    maxFileMb: sessionLogMegabytes(settings.maxFileMb),
    redact: settings.redact !== false,
  };
}

export function recordingDefaults(): SessionRecSettings {
  return { enabled: true, auto: false, dir: '', maxFileMb: 50 };
}

export function normalizeRecording(settings: unknown): SessionRecSettings {
  if (!isObject(settings)) return recordingDefaults();
  return {
    enabled: settings.enabled !== false,
    auto: settings.auto === true,
    dir: typeof settings.dir === 'string' ? settings.dir : '',
    maxFileMb: recordingMegabytes(settings.maxFileMb),
  };
}

export type RecordingStatus = 'recording' | 'paused' | 'off';

export function normalizeRecordingStatus(status: unknown): RecordingStatus {
  return status === 'recording' || status === 'paused' ? status : 'off';
}

const MAX_U32 = 4_294_967_295;

/** The value rounded down and kept within the native u32 field; null when it is no finite non-negative number. */
function wholeMegabytes(value: unknown): number | null {
  const number =
    typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(number) || number < 0) return null;
  return Math.min(Math.floor(number), MAX_U32);
}

/** 0 counts as 1, the size the native log manager uses for it. */
function sessionLogMegabytes(value: unknown): number {
  const megabytes = wholeMegabytes(value);
  return megabytes === null ? 20 : Math.max(1, megabytes);
}

function recordingMegabytes(value: unknown): number {
  const megabytes = wholeMegabytes(value);
  return megabytes === null || megabytes < 1 ? 50 : megabytes;
}
