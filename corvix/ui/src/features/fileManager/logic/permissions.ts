// The properties dialog's mode bits and numeric owner fields.

export const PERMISSION_GRID = [
  ['owner', [256, 128, 64]],
  ['group', [32, 16, 8]],
  ['others', [4, 2, 1]],
] as const;
export const SPECIAL_BITS = [
  ['setUid', 2048],
  ['setGid', 1024],
  ['sticky', 512],
] as const;

export const toggleBit = (mode: number, bit: number) => mode ^ bit;
export const octalText = (mode: number) => (mode & 0o7777).toString(8).padStart(4, '0');

/** A numeric id from a field's text: digits only, else none. */
export function numericId(text: string): number | null {
  const trimmed = text.trim();
  return /^\d+$/.test(trimmed) ? Number(trimmed) : null;
}

export interface OwnerField {
  text: string;
  current: number | null;
}

const edited = (field: OwnerField) => field.text.trim() !== (field.current === null ? '' : String(field.current));

export type SaveRequest = { kind: 'invalid' } | { kind: 'save'; uid: number | null; gid: number | null };

/** What "OK" sends: an edited field that is not numeric refuses the save; an untouched one keeps its id. */
export function ownerRequest(uid: OwnerField, gid: OwnerField): SaveRequest {
  const value = (field: OwnerField) => (edited(field) ? numericId(field.text) : field.current);
  if ((edited(uid) && numericId(uid.text) === null) || (edited(gid) && numericId(gid.text) === null)) return { kind: 'invalid' };
  return { kind: 'save', uid: value(uid), gid: value(gid) };
}

/** "OK" is offered when the mode or an id field differs from what the server gave, or the mode is unknown. */
export const propertiesChanged = (mode: number, statMode: number | null, uid: OwnerField, gid: OwnerField) =>
  statMode === null || (mode & 0o7777) !== (statMode & 0o7777) || edited(uid) || edited(gid);
