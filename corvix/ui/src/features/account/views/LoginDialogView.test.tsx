import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderView, typeInto } from '../../../testing/render';
import { LoginDialogView, type LoginApi } from './LoginDialogView';
import { looseApi } from '../../../testing/looseApi';

const PROFILE = { user_id: 'u1', email: 'ann@example.com', phone: '', display_name: 'Ann', avatar_url: '' };
const QR = { qrcode_url: 'https://open.weixin.qq.com/connect/qrconnect?appid=x&self_redirect=false', state: 'st-1' };
const REFUSED = 'HTTP 400 Bad Request: {"error":"bad_code","message":"The code is wrong"}';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function open(overrides: Partial<Record<keyof LoginApi, ReturnType<typeof vi.fn>>> = {}) {
  const api = {
    rememberLoad: vi.fn<LoginApi['rememberLoad']>(async () => null),
    rememberSave: vi.fn<LoginApi['rememberSave']>(async () => null),
    rememberClear: vi.fn<LoginApi['rememberClear']>(async () => undefined),
    ssoWechatQr: vi.fn<LoginApi['ssoWechatQr']>(async () => QR),
    ssoWechatStatus: vi.fn<LoginApi['ssoWechatStatus']>(async () => ({ status: 'waiting' })),
    ssoSendSmsCode: vi.fn<LoginApi['ssoSendSmsCode']>(async () => ({ ok: true })),
    ssoSendEmailCode: vi.fn<LoginApi['ssoSendEmailCode']>(async () => ({ ok: true })),
    ssoLoginSms: vi.fn<LoginApi['ssoLoginSms']>(async () => ({ session_id: 'sid-sms', user: PROFILE })),
    ssoLoginEmailCode: vi.fn<LoginApi['ssoLoginEmailCode']>(async () => ({ session_id: 'sid-mail', user: PROFILE })),
    ssoLoginPassword: vi.fn<LoginApi['ssoLoginPassword']>(async () => ({ session_id: 'sid-pw', user: PROFILE })),
    ssoProfile: vi.fn<LoginApi['ssoProfile']>(async () => ({ user: PROFILE })),
    authOpenExternal: vi.fn<LoginApi['authOpenExternal']>(async () => null),
    ...overrides,
  };
  const setLogin = vi.fn(async () => undefined);
  const onSuccess = vi.fn();
  const onCancel = vi.fn();
  const { container } = renderView(<LoginDialogView api={looseApi<LoginApi, typeof api>(api)} setLogin={setLogin} onSuccess={onSuccess} onCancel={onCancel} />);
  await settle();
  const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  const input = (name: string) => container.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
  const tab = async (id: string) => {
    act(() => container.querySelector<HTMLButtonElement>(`.login-tab[data-tab="${id}"]`)!.click());
    await settle();
  };
  const click = async (text: string) => {
    act(() => button(text).click());
    await settle();
  };
  const message = () => container.querySelector('.login-email-msg')?.textContent ?? null;
  return { api, setLogin, onSuccess, onCancel, container, button, input, tab, click, message };
}

describe('sign-in dialog: WeChat QR', () => {
  it('frames the QR page sandboxed, polls every 1.5 s and signs in when confirmed', async () => {
    const view = await open();
    const frame = view.container.querySelector<HTMLIFrameElement>('iframe.login-qrcode-frame')!;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
    expect(frame.src).toBe('https://open.weixin.qq.com/connect/qrconnect?appid=x&self_redirect=true');
    expect([frame.width, frame.height, frame.title]).toEqual(['300', '400', 'Scan with WeChat → Scan (not the phone camera)']);

    await settle(1500);
    expect(view.api.ssoWechatStatus).toHaveBeenCalledWith('st-1');
    vi.mocked(view.api.ssoWechatStatus).mockResolvedValue({ status: 'success', session_id: 'sid-qr' });
    await settle(1500);
    expect(view.setLogin).toHaveBeenCalledWith('sid-qr', PROFILE);
    expect(view.container.textContent).toContain('Login successful!');
    expect(view.onSuccess).not.toHaveBeenCalled();
    await settle(400);
    expect(view.onSuccess).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an answer without a state, with its message', async () => ({ qrcode_url: 'https://q', message: 'QR login is off' }), 'QR login is off'],
    ['an answer without a page or message', async () => ({}), 'Failed to load QR code'],
    ['a refused call', async () => Promise.reject('{"error":"unknown","message":"service down"}'), 'service down'],
  ])('shows the failure of %s with a retry', async (_, ssoWechatQr, text) => {
    const view = await open({ ssoWechatQr: vi.fn(ssoWechatQr) });
    expect(view.container.querySelector('.login-status.error')?.textContent).toBe(text);
    vi.mocked(view.api.ssoWechatQr).mockResolvedValue(QR);
    await view.click('Get New QR Code');
    expect(view.container.querySelector('iframe')).not.toBeNull();
    await settle(1500);
    expect(view.api.ssoWechatStatus).toHaveBeenCalledTimes(1);
  });

  it('stops polling when the code expires, and offers a new one', async () => {
    const view = await open({ ssoWechatStatus: vi.fn(async () => ({ status: 'expired' })) });
    await settle(1500);
    expect(view.container.querySelector('.login-status.error')?.textContent).toBe('The QR code has expired');
    await settle(6000);
    expect(view.api.ssoWechatStatus).toHaveBeenCalledTimes(1);
    await view.click('Get New QR Code');
    expect(view.api.ssoWechatQr).toHaveBeenCalledTimes(2);
  });

  it('stops polling on another tab and on close, and drops a late answer', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const view = await open({ ssoWechatStatus: vi.fn(() => new Promise((resolve) => (answer = resolve))) });
    await settle(1500);
    await view.tab('password');
    answer({ status: 'success', session_id: 'late' });
    await settle(6000);
    expect(view.api.ssoWechatStatus).toHaveBeenCalledTimes(1);
    expect(view.setLogin).not.toHaveBeenCalled();
    await view.tab('wechat');
    expect(view.api.ssoWechatQr).toHaveBeenCalledTimes(1);
    await settle(1500);
    expect(view.api.ssoWechatStatus).toHaveBeenCalledTimes(2);
  });

  it('opens the framed page in the browser', async () => {
    const view = await open();
    await view.click('Open in browser');
    expect(view.api.authOpenExternal).toHaveBeenCalledWith('https://open.weixin.qq.com/connect/qrconnect?appid=x&self_redirect=true');
    act(() => view.container.querySelector<HTMLButtonElement>('.panel-close')!.click());
    expect(view.onCancel).toHaveBeenCalled();
  });
});

describe('sign-in dialog: verification code', () => {
  it.each([
    ['a phone number', ' 13800138000 ', 'ssoSendSmsCode', '13800138000'],
    ['an e-mail address', ' ann@example.com ', 'ssoSendEmailCode', 'ann@example.com'],
  ] as const)('sends a code to %s and counts down 60 s', async (_, typed, command, sent) => {
    const view = await open();
    await view.tab('code');
    typeInto(view.input('identifier'), typed);
    await view.click('Send Code');
    expect(view.api[command]).toHaveBeenCalledWith(sent, 'login');
    expect(view.message()).toBe('Verification code sent, check your SMS or inbox');
    expect(view.container.querySelector<HTMLButtonElement>('.login-send-btn')!).toMatchObject({ textContent: '60s', disabled: true });
    await settle(59_000);
    expect(view.container.querySelector('.login-send-btn')!.textContent).toBe('1s');
    await settle(1000);
    expect(view.container.querySelector<HTMLButtonElement>('.login-send-btn')!).toMatchObject({ textContent: 'Send Code', disabled: false });
  });

  it('refuses an identifier that is neither, and a failed send leaves the countdown alone', async () => {
    const view = await open({ ssoSendSmsCode: vi.fn(async () => Promise.reject(REFUSED)) });
    await view.tab('code');
    typeInto(view.input('identifier'), '12800138000');
    await view.click('Send Code');
    expect(view.message()).toBe('Enter a valid phone number or email');
    expect(view.api.ssoSendSmsCode).not.toHaveBeenCalled();
    typeInto(view.input('identifier'), '13800138000');
    await view.click('Send Code');
    expect(view.container.querySelector('.login-email-msg.error')?.textContent).toBe('The code is wrong');
    expect(view.container.querySelector('.login-send-btn')!.textContent).toBe('Send Code');
  });

  it.each([
    ['an invalid identifier does nothing', '1380013800', '123456', null, null, null],
    ['an empty code does nothing', '13800138000', '', null, null, null],
    ['a phone signs in by SMS', '13800138000', ' 1234 ', 'ssoLoginSms', ['13800138000', '1234'], 'sid-sms'],
    ['an e-mail signs in by e-mail code', 'ann@example.com', '654321', 'ssoLoginEmailCode', ['ann@example.com', '654321'], 'sid-mail'],
    ['a code of blanks is sent empty', 'ann@example.com', '   ', 'ssoLoginEmailCode', ['ann@example.com', ''], 'sid-mail'],
  ] as const)('%s', async (_, identifier, code, command, args, sid) => {
    const view = await open();
    await view.tab('code');
    typeInto(view.input('identifier'), identifier);
    typeInto(view.input('code'), code);
    await view.click('Login');
    if (!command) {
      expect(view.api.ssoLoginSms).not.toHaveBeenCalled();
      expect(view.api.ssoLoginEmailCode).not.toHaveBeenCalled();
      expect(view.message()).toBeNull();
      return;
    }
    expect(view.api[command]).toHaveBeenCalledWith(...args);
    expect(view.setLogin).toHaveBeenCalledWith(sid, PROFILE);
    expect(view.input('code').disabled).toBe(true);
  });

  it.each([
    ['an answer without a session', async () => ({ user: PROFILE }), 'Login failed'],
    ['a refused call', async () => Promise.reject(REFUSED), 'The code is wrong'],
  ])('reports %s', async (_, ssoLoginSms, text) => {
    const view = await open({ ssoLoginSms: vi.fn(ssoLoginSms) });
    await view.tab('code');
    typeInto(view.input('identifier'), '13800138000');
    typeInto(view.input('code'), '1234');
    await view.click('Login');
    expect(view.container.querySelector('.login-email-msg.error')?.textContent).toBe(text);
    expect(view.setLogin).not.toHaveBeenCalled();
    expect(view.input('code').disabled).toBe(false);
  });

  it('signs in with the answer profile when the profile request fails', async () => {
    const answerUser = { ...PROFILE, display_name: 'From the answer' };
    const view = await open({
      ssoLoginSms: vi.fn(async () => ({ session_id: 'sid-sms', user: answerUser })),
      ssoProfile: vi.fn(async () => Promise.reject('offline')),
    });
    await view.tab('code');
    typeInto(view.input('identifier'), '13800138000');
    typeInto(view.input('code'), '1234');
    await view.click('Login');
    expect(view.setLogin).toHaveBeenCalledWith('sid-sms', answerUser);
  });
});

describe('sign-in dialog: password', () => {
  it('fills in the remembered login and restores the password only until one is typed', async () => {
    const view = await open({ rememberLoad: vi.fn(async () => ({ account: '  ann  ', password: 'saved-pw' })) });
    await view.tab('password');
    expect([view.input('account').value, view.input('password').value]).toEqual(['ann', 'saved-pw']);
    expect([view.input('rememberAccount').checked, view.input('rememberPassword').checked]).toEqual([true, true]);
    await view.tab('code');
    await view.tab('password');
    expect(view.input('password').value).toBe('saved-pw');
    typeInto(view.input('password'), 'typed');
    await view.tab('code');
    await view.tab('password');
    expect(view.input('password').value).toBe('');
  });

  it.each([
    ['both boxes', true, true, ['ann', 'pw'], false],
    ['the account box only', true, false, ['ann', null], false],
    ['no box', false, false, null, true],
  ] as const)('remembers with %s ticked after a sign-in', async (_, account, password, saved, cleared) => {
    const view = await open();
    await view.tab('password');
    typeInto(view.input('account'), ' ann ');
    typeInto(view.input('password'), 'pw');
    if (password) act(() => view.input('rememberPassword').click());
    else if (account) act(() => view.input('rememberAccount').click());
    expect(view.input('rememberAccount').checked).toBe(account);
    act(() => view.input('password').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    await settle();
    expect(view.api.ssoLoginPassword).toHaveBeenCalledWith('ann', 'pw');
    if (saved) expect(view.api.rememberSave).toHaveBeenCalledWith(...saved);
    else expect(view.api.rememberSave).not.toHaveBeenCalled();
    expect(view.api.rememberClear).toHaveBeenCalledTimes(cleared ? 1 : 0);
    expect(view.setLogin).toHaveBeenCalledWith('sid-pw', PROFILE);
  });

  it('forgets the password when the account box is unticked, and needs account and password', async () => {
    const view = await open({ rememberLoad: vi.fn(async () => ({ account: 'ann', password: 'saved-pw' })) });
    await view.tab('password');
    act(() => view.input('rememberAccount').click());
    expect([view.input('rememberAccount').checked, view.input('rememberPassword').checked]).toEqual([false, false]);
    expect(view.api.rememberClear).toHaveBeenCalledTimes(1);
    typeInto(view.input('account'), '   ');
    await view.click('Login');
    expect(view.api.ssoLoginPassword).not.toHaveBeenCalled();
  });
});
