import { describe, expect, it, vi } from 'vitest';
import { looseApi } from '../../../testing/looseApi';
import type { DeviceRecord } from './deviceDisplay';
import { panelSections, passwordError, platformRefusal, remoteBootstrap, totpShownSecret, type RemoteBootstrapApi } from './panelRules';

const SOUND: DeviceRecord = { id: 'd', control_enabled: true, control_password_set: true };

describe('device panel sections', () => {
  it.each<[string, Parameters<typeof panelSections>[0], string]>([
    ['this phone', { isSelf: true, isPhone: true, device: SOUND, relayUp: false, unattendedDone: false }, 'device'],
    ['another phone', { isSelf: false, isPhone: true, device: SOUND, relayUp: false, unattendedDone: null }, 'connect device'],
    ['this computer, all set', { isSelf: true, isPhone: false, device: SOUND, relayUp: true, unattendedDone: true }, 'local device security logs'],
    ['this computer, unattended not done', { isSelf: true, isPhone: false, device: SOUND, relayUp: true, unattendedDone: false },
      'local!devices.unattended.notReady device security logs'],
    ['this computer, unattended unknown', { isSelf: true, isPhone: false, device: SOUND, relayUp: true, unattendedDone: null }, 'local device security logs'],
    ['another computer off the relay', { isSelf: false, isPhone: false, device: SOUND, relayUp: false, unattendedDone: null },
      'connect!devices.rdp.relayOfflineHint device security logs'],
    ['a computer without a security password', { isSelf: false, isPhone: false, device: { ...SOUND, control_password_set: false }, relayUp: true, unattendedDone: null },
      'connect device security!devices.tabs.attention logs'],
    ['a computer with control off', { isSelf: false, isPhone: false, device: { ...SOUND, control_enabled: false }, relayUp: true, unattendedDone: null },
      'connect device security!devices.tabs.attention logs'],
    ['a locked computer', { isSelf: false, isPhone: false, device: { ...SOUND, auth_locked: true }, relayUp: true, unattendedDone: null },
      'connect device security!devices.tabs.attention logs'],
  ])('%s', (_name, args, expected) => {
    const shown = panelSections(args).map((s) => (s.attention ? `${s.id}!${s.attention}` : s.id)).join(' ');
    expect(shown).toBe(expected);
  });
});

describe('device panel form checks', () => {
  it.each([
    ['12345', '12345', 'devices.err.weakPassword'],
    ['密码一二三', '密码一二三', 'devices.err.weakPassword'],
    ['123456', '123457', 'devices.err.passwordMismatch'],
    ['123456', '123456', null],
  ])('a security password %j repeated as %j gives %s', (password, repeated, key) => expect(passwordError(password, repeated)).toBe(key));

  it.each([
    [{ secret: 'JBSW', otpauth_uri: 'otpauth://x' }, 'JBSW'],
    [{ otpauth_uri: 'otpauth://x' }, 'otpauth://x'],
    [{ secret: '' }, ''],
    [null, ''],
  ])('shows %j of a two-factor binding as %j', (answer, shown) => expect(totpShownSecret(answer)).toBe(shown));

  it.each([
    ['not supported on this platform', 'not supported on this platform'],
    [{ error: 'x', message: 'switching Remote Desktop on is not supported on this platform' }, 'switching Remote Desktop on is not supported on this platform'],
    ['{"error":"transport_error","message":"boom"}', null],
    [new Error('denied'), null],
  ])('keeps the platform text of %j', (error, text) => expect(platformRefusal(error)).toBe(text));
});

describe('remote Remote Desktop switch', () => {
  const api = (answers: unknown[]) =>
    looseApi<RemoteBootstrapApi & { devicesUnattendedStatus: ReturnType<typeof vi.fn> }>({
      devicesUnattendedBootstrap: vi.fn(async () => ({ ok: true })),
      devicesUnattendedStatus: vi.fn(async () => (answers.length > 1 ? answers.shift() : answers[0])),
    });

  it.each([
    ['done', [{ known: false }, { known: true, ok: true }], { kind: 'done' }, 2],
    ['failed', [{ known: true, ok: false, log: 'access denied' }], { kind: 'failed', log: 'access denied' }, 1],
    ['timed out', [{ known: false }], { kind: 'timeout' }, 50],
  ])('ends %s', async (_name, answers, outcome, calls) => {
    const flow = api(answers);
    const sleep = vi.fn(async () => {});
    expect(await remoteBootstrap(flow, 's', 'd1', sleep)).toEqual(outcome);
    expect(flow.devicesUnattendedBootstrap).toHaveBeenCalledWith('s', 'd1');
    expect(flow.devicesUnattendedStatus).toHaveBeenCalledTimes(calls);
    expect(sleep).toHaveBeenCalledTimes(calls);
    expect(sleep).toHaveBeenCalledWith(1500);
  });
});
