/**
 * Reads a number field: leading white space, an optional sign and the digits
 * after it; anything further is ignored. No number, or 0, gives the fallback.
 */
export function parseNumberField(text: string, fallback: number): number {
  const match = /^\s*([+-]?\d+)/.exec(text);
  const value = match ? Number.parseInt(match[1], 10) : Number.NaN;
  return Number.isNaN(value) || value === 0 ? fallback : value;
}

/** The same reading, with "none" in place of a fallback. */
export function parseOptionalNumberField(text: string): number | undefined {
  const value = parseNumberField(text, 0);
  return value === 0 ? undefined : value;
}
