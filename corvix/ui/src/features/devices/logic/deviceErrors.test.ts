import { describe, expect, it } from 'vitest';
import { agentErrorNotice, deviceErrorCode, deviceErrorKeyTable, deviceNotice, DeviceJobError, noticeText, toDeviceJobError } from './deviceErrors';
import { CATALOGUES } from '../../../i18n/catalogues';
import { createTranslate } from '../../../i18n/translate';

describe('device error mapping', () => {
  it.each([
    ['a known code', '{"error":"ticket_invalid","message":"x"}', { kind: 'error', key: 'devices.err.ticketInvalid' }],
    ['an unknown code with a description', '{"error":"strange","error_description":"the service says so"}', { kind: 'error', text: 'the service says so' }],
    ['a locked account', '{"error":"auth_locked","locked":true}', { kind: 'error', key: 'devices.err.authLocked' }],
    ['a plain local error', 'No such file or directory', { kind: 'error', key: 'devices.err.actionFailed' }],
    ['transport errors', '{"error":"transport_error","message":"HTTP GET request failed: timeout"}', { kind: 'error', key: 'devices.err.offline' }],
    ['an object', { code: 'rate_limited' }, { kind: 'error', key: 'devices.err.rateLimited' }],
  ])('%s', (_name, error, notice) => {
    expect(deviceNotice(error, 'devices.err.actionFailed')).toEqual(notice);
  });

  it.each([
    ['a revoked credential', '{"error":"device_credential_invalid","message":"设备凭据无效"}',
      'The device service no longer knows this computer (it was removed or its credential was revoked). Register it again to be reachable.'],
    ['an unreachable service', '{"error":"transport_error","message":"HTTP POST request failed: connect"}',
      'The device service cannot be reached right now; this computer keeps trying.'],
    ['another service error', '{"error":"server_error","message":"busy"}', 'Server error. Try again later.'],
  ])("this machine's last error in a sentence: %s", (_name, lastError, shown) => {
    expect(noticeText(agentErrorNotice(lastError), createTranslate(CATALOGUES, 'en-US'))).toBe(shown);
  });

  it('reads codes from texts, objects and its own errors', () => {
    expect(deviceErrorCode('  plain  ')).toBe('plain');
    expect(deviceErrorCode('{not json')).toBe('{not json');
    expect(deviceErrorCode({ error: 'a', code: 'b' })).toBe('a');
    expect(deviceErrorCode(42)).toBe('');
    const own = new DeviceJobError('x', 'k', 'm');
    expect(toDeviceJobError(own)).toBe(own);
    expect(toDeviceJobError('').code).toBe('unknown');
  });

  it('has a text for every key of its table in both complete catalogues', () => {
    for (const locale of ['en-US', 'zh-CN'] as const) {
      const t = createTranslate(CATALOGUES, locale);
      const quiet = ['devices.err.jobNotFound', 'devices.err.jobNotClaimable', 'devices.err.unsupportedOp'];
      for (const key of Object.values(deviceErrorKeyTable)) {
        if (quiet.includes(key)) expect(t(key)).toBe(key);
        else expect(t(key), `${locale} ${key}`).not.toBe(key);
      }
    }
    const t = createTranslate(CATALOGUES, 'zh-CN');
    expect(noticeText({ kind: 'error', key: 'devices.err.offline', text: 'x' }, t)).toBe('设备离线。：x');
  });
});
