/** The message to show for a rejected call: the gist of the error, or the fallback. */
export function errorText(value: unknown, fallback = ''): string {
  const text = textOf(value);
  if (!text) return fallback;
  const embedded = embeddedMessage(text);
  if (embedded !== null) return embedded;
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
  const line = lines.length > 0 ? lines[lines.length - 1] : text;
  const separator = line.lastIndexOf(': ');
  const hasTail = separator >= 0 && separator + 2 < line.length;
  return hasTail ? line.slice(separator + 2).trim() : line;
}

/**
 * The whole message of a rejected call, trimmed, or the fallback: for failures
 * whose every part matters to the user, such as a refused sign-in.
 */
export function wholeErrorText(value: unknown, fallback = ''): string {
  return textOf(value).trim() || fallback;
}

function textOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (typeof value === 'object' && 'message' in value) return String(value.message);
  return String(value);
}

/** The message member of a JSON object written inside the text, when there is one. */
function embeddedMessage(text: string): string | null {
  const start = text.indexOf('{');
  const end = text.lastIndexOf('}');
  if (start < 0 || end <= start) return null;
  try {
    const parsed: unknown = JSON.parse(text.slice(start, end + 1));
    const message = (parsed as { message?: unknown } | null)?.message;
    return typeof message === 'string' && message.trim() !== '' ? message : null;
  } catch {
    return null;
  }
}
