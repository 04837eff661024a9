import { describe, expect, it } from 'vitest';
import { syncErrorKey } from './syncErrors';

describe('syncErrorKey', () => {
  it.each([
    // answers of the service
    [{ ok: false, error: 'invalid or expired token' }, 'sync.errSessionExpired'],
    [{ ok: false, error: 'missing token' }, 'sync.errSessionExpired'],
    [{ ok: false, error: 'sync service error' }, 'sync.errService'],
    [{ ok: false, error: 'use GET or POST' }, 'sync.errService'],
    [{ ok: false, error: 'invalid json' }, 'sync.errBadData'],
    [{ ok: false, error: 'missing ciphertext / iv / auth_tag / salt' }, 'sync.errBadData'],
    [{ ok: false, error: 'no sync data' }, 'sync.noData'],
    [{ ok: false, error: 'something new' }, 'sync.errUnknown'],
    [{ ok: false, error: 42 }, 'sync.errUnknown'],
    [{ ok: false, error: 'toString' }, 'sync.errUnknown'],
    [{}, 'sync.errUnknown'],
    // rejected commands: the request builder's status text
    ['HTTP 401 Unauthorized: {"ok":false,"error":"invalid or expired token"}', 'sync.errSessionExpired'],
    ['HTTP 400 Bad Request: {"ok":false,"error":"invalid json"}', 'sync.errBadData'],
    ['HTTP 500 Internal Server Error: {"error":"no sync data","error":"invalid json"}', 'sync.noData'],
    ['HTTP 403 Forbidden: {"message":"nope"}', 'sync.errSessionExpired'],
    ['HTTP 401 Unauthorized: <html>denied</html>', 'sync.errSessionExpired'],
    ['HTTP 500 Internal Server Error: <html>oops</html>', 'sync.errService'],
    ['HTTP 502: bad gateway', 'sync.errService'],
    ['  HTTP   404 Not Found: {"error": "sync service error"}  ', 'sync.errService'],
    ['HTTP 500 Internal Server Error: {"error":"weird \\"quoted\\""}', 'sync.errService'],
    // anything else a command rejects with
    ['HTTP GET request failed: Could not connect to server', 'sync.errNetwork'],
    ['Server returned an empty response', 'sync.errNetwork'],
    ['HTTP 40 Short: x', 'sync.errNetwork'],
    ['', 'sync.errNetwork'],
    [null, 'sync.errUnknown'],
    [7, 'sync.errUnknown'],
  ])('%j gives %s', (failure, key) => {
    expect(syncErrorKey(failure)).toBe(key);
  });
});
