// Which message a failed sync shows: from the service's answer object, or from
// the text of a rejected command.

const SERVICE_ERRORS: Record<string, string> = {
  'sync service error': 'sync.errService',
  'use GET or POST': 'sync.errService',
  'missing token': 'sync.errSessionExpired',
  'invalid or expired token': 'sync.errSessionExpired',
  'invalid json': 'sync.errBadData',
  'missing ciphertext / iv / auth_tag / salt': 'sync.errBadData',
  'no sync data': 'sync.noData',
};

/** "HTTP", blanks, a three-digit status, an optional reason phrase, ":" and the body. */
const STATUS_ERROR = /^HTTP\s+(\d{3})(?:\s[^:]*)?:([\s\S]*)$/;
/** The first member "error" whose value is a quoted string, its characters as written. */
const ERROR_MEMBER = /"error"\s*:\s*"((?:[^"\\]|\\.)*)"/;

const knownKey = (error: unknown): string | undefined =>
  typeof error === 'string' && Object.hasOwn(SERVICE_ERRORS, error) ? SERVICE_ERRORS[error] : undefined;

export function syncErrorKey(failure: unknown): string {
  if (typeof failure === 'string') {
    const status = STATUS_ERROR.exec(failure.trim());
    if (!status) return 'sync.errNetwork';
    const known = knownKey(ERROR_MEMBER.exec(status[2])?.[1]);
    if (known) return known;
    return status[1] === '401' || status[1] === '403' ? 'sync.errSessionExpired' : 'sync.errService';
  }
  if (typeof failure === 'object' && failure !== null) {
    return knownKey((failure as { error?: unknown }).error) ?? 'sync.errUnknown';
  }
  return 'sync.errUnknown';
}
