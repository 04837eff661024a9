import { describe, expect, it } from 'vitest';
import { deviceErrorCode, deviceErrorKeyTable, deviceNotice, DeviceJobError, noticeText, toDeviceJobError } from './deviceErrors';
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
