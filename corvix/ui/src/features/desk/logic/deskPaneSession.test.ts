import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDeskPaneSession, FIRST_PICTURE_LIMIT_MS, POLL_MS, sessionFingerprint, type DeskPaneApi, type DeskSessionFields, type DeskTarget, type DeskView } from './deskPaneSession';
import { looseApi } from '../../../testing/looseApi';

const TEXTS = {
  unsupported: 'needs an X11 session', noRoom: 'no room', noArea: 'no area', connectFailed: 'failed', ended: (reason: string) => `ended:${reason}`,
};
const TARGET: DeskTarget = { deviceId: ' d1 ', room: 'r1', relay: '10.0.0.5:7000', relayWss: '', token: 't', title: '', quality: 2 };

function fakeApi(overrides: Partial<Record<keyof DeskPaneApi, (...args: never[]) => Promise<unknown>>> = {}) {
  const calls: [string, unknown[]][] = [];
  const handler = (name: keyof DeskPaneApi, answer: (...args: unknown[]) => Promise<unknown>) =>
    vi.fn((...args: unknown[]) => {
      calls.push([name, args]);
      return (overrides[name] as ((...a: unknown[]) => Promise<unknown>) | undefined)?.(...args) ?? answer(...args);
    });
  const api = {
    deskSupported: handler('deskSupported', async () => ({ supported: true, reason: '' })),
    deskOpenControl: handler('deskOpenControl', async () => null),
    deskSetBounds: handler('deskSetBounds', async () => null),
    deskSetVisible: handler('deskSetVisible', async () => null),
    deskSetHoles: handler('deskSetHoles', async () => null),
    deskSetFullscreen: handler('deskSetFullscreen', async () => true),
    deskFocus: handler('deskFocus', async () => true),
    deskSystemAction: handler('deskSystemAction', async () => true),
    deskClose: handler('deskClose', async () => true),
    deskList: handler('deskList', async () => [{ key: 'dev:d1', room: 'r1', alive: true, firstPresent: false }]),
    devicesAuthorize: handler('devicesAuthorize', async () => ({ ticket: 'tk-1' })),
    devicesDeskSession: handler('devicesDeskSession', async () => ({ room: 'r2', ticket: 'vt-r2', relay: '10.0.0.6:7000', relay_wss: 'wss://10.0.0.6' })),
  };
  return { api: looseApi<DeskPaneApi, typeof api>(api), calls, named: (name: string) => calls.filter(([n]) => n === name).map(([, args]) => args) };
}

function session(
  api: DeskPaneApi,
  opts: { target?: DeskTarget; rect?: { x: number; y: number; w: number; h: number } | null; active?: boolean; sid?: string | null } = {},
) {
  const views: DeskView[] = [];
  // The tab record: a re-issue writes into it, as the store does.
  let target = opts.target ?? TARGET;
  const updates: DeskSessionFields[] = [];
  const s = createDeskPaneSession({
    api,
    target: () => target,
    measure: () => (opts.rect === undefined ? { x: 15, y: 60, w: 600, h: 450 } : opts.rect),
    texts: () => TEXTS,
    onChange: (view) => views.push(view),
    sessionId: () => (opts.sid === undefined ? 'sid-1' : opts.sid),
    updateTab: (fields) => {
      updates.push(fields);
      target = { ...target, room: fields.deskRoom, token: fields.deskToken, relay: fields.deskRelay, relayWss: fields.deskRelayWss };
    },
    active: opts.active ?? true,
  });
  return { s, views, updates };
}

describe('desk pane session', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('opens with the trimmed target and the pane rectangle, then waits for the first picture', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.open();
    expect(named('deskOpenControl')[0][0]).toEqual({
      deviceId: 'd1', room: 'r1', relay: '10.0.0.5:7000', relayWss: '', token: 't', title: 'Zembrik桌面', embed: { x: 15, y: 60, w: 600, h: 450 }, quality: 2,
    });
    expect(s.view).toMatchObject({ status: 'connected', frame: 'waiting', error: '' });
    expect(s.openedFingerprint).toBe(sessionFingerprint(TARGET));
    api.deskList.mockResolvedValueOnce([{ room: 'r1', alive: true, firstPresent: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.frame).toBe('live');
    s.dispose();
  });

  it.each([
    ['no native capability', { deskSupported: async () => ({ supported: false, reason: 'needs an X11 session' }) }, {}, 'needs an X11 session'],
    ['no room', {}, { target: { ...TARGET, room: ' ' } }, 'no room'],
    ['no display area', {}, { rect: null }, 'no area'],
    ['a refused open', { deskOpenControl: async () => Promise.reject('desk_open_control: 缺少中继地址（relay）') }, {}, '缺少中继地址（relay）'],
  ])('shows an error for %s', async (_name, overrides, opts, text) => {
    const { api } = fakeApi(overrides);
    const { s } = session(api, opts);
    await s.open();
    expect(s.view).toMatchObject({ status: 'error', frame: 'none', error: text });
  });

  it('turns disconnected when the viewer is gone, also after its first picture', async () => {
    const { api } = fakeApi();
    const { s } = session(api);
    await s.open();
    api.deskList.mockResolvedValueOnce([{ room: 'r1', alive: true, firstPresent: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.frame).toBe('live');
    api.deskList.mockResolvedValueOnce([{ room: 'r1', alive: false, firstPresent: false }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view).toMatchObject({ status: 'disconnected', frame: 'none', error: 'ended:viewerGone' });
    const polls = api.deskList.mock.calls.length;
    await vi.advanceTimersByTimeAsync(3 * POLL_MS);
    expect(api.deskList.mock.calls.length).toBe(polls);
  });

  it('says a character the viewer could not send once a session, the first one', async () => {
    const { api } = fakeApi();
    const { s, views } = session(api);
    await s.open();
    expect(s.view.unsendableKey).toBe('');
    api.deskList.mockResolvedValueOnce([{ room: 'r9', alive: true, unsendableKey: 'ß' }, { room: 'r1', alive: true, firstPresent: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.unsendableKey).toBe('');
    api.deskList.mockResolvedValueOnce([{ room: 'r1', alive: true, firstPresent: true, unsendableKey: 'ä' }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.unsendableKey).toBe('ä');
    const published = views.length;
    api.deskList.mockResolvedValue([{ room: 'r1', alive: true, firstPresent: true, unsendableKey: 'é' }]);
    await vi.advanceTimersByTimeAsync(2 * POLL_MS);
    expect(s.view.unsendableKey).toBe('ä');
    expect(views.length).toBe(published);
    s.disconnect();
    expect(s.view.unsendableKey).toBe('');
    s.dispose();
  });

  it('says the picture is not encrypted once the viewer reports plain TCP, until the session ends', async () => {
    const { api } = fakeApi();
    const { s, views } = session(api);
    await s.open();
    expect(s.view.unencrypted).toBe(false);
    api.deskList.mockResolvedValueOnce([{ room: 'r1', alive: true, firstPresent: true, unencrypted: false }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view).toMatchObject({ frame: 'live', unencrypted: false });
    // Another tab's plain picture is not this one's.
    api.deskList.mockResolvedValueOnce([{ room: 'r9', alive: true, unencrypted: true }, { room: 'r1', alive: true, firstPresent: true, unencrypted: false }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.unencrypted).toBe(false);
    api.deskList.mockResolvedValue([{ room: 'r1', alive: true, firstPresent: true, unencrypted: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.unencrypted).toBe(true);
    const published = views.length;
    await vi.advanceTimersByTimeAsync(2 * POLL_MS);
    expect(s.view.unencrypted).toBe(true);
    expect(views.length).toBe(published);  // no news, no publish
    s.disconnect();
    expect(s.view).toMatchObject({ status: 'disconnected', unencrypted: false });
    s.dispose();
  });

  it.each([
    ['stopped on the other side', [{ room: 'r1', alive: true, firstPresent: true, ended: 'stoppedByPeer' }], POLL_MS, 'ended:stoppedByPeer'],
    ['a relay that is gone, before the first picture', [{ room: 'r1', alive: true, firstPresent: false, ended: 'relayUnreachable' }], POLL_MS, 'ended:relayUnreachable'],
    // The wait for the first picture ends with the reason it saw.
    ['nothing from the other side in time', [{ room: 'r1', alive: true, firstPresent: false }], FIRST_PICTURE_LIMIT_MS, 'ended:nothingCame'],
    ['picture data but no picture in time', [{ room: 'r1', alive: true, firstPresent: false, pictureData: true }], FIRST_PICTURE_LIMIT_MS, 'ended:noFirstPicture'],
    ['a stream that stayed silent, before the first picture', [{ room: 'r1', alive: true, firstPresent: false, ended: 'noPicture' }], POLL_MS, 'ended:nothingCame'],
    ['a stream that went silent, after the first picture', [{ room: 'r1', alive: true, firstPresent: true, ended: 'noPicture' }], POLL_MS, 'ended:noPicture'],
    ['a relay that refused, before the first picture', [{ room: 'r1', alive: true, firstPresent: false, ended: 'refused' }], POLL_MS, 'ended:refused'],
  ])('ends the session and closes its viewer for %s', async (_name, list, after, text) => {
    const { api, named } = fakeApi({ deskList: async () => list });
    const { s } = session(api);
    await s.open();
    await vi.advanceTimersByTimeAsync(after - POLL_MS);
    expect(s.view.status).toBe('connected');
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view).toMatchObject({ status: 'disconnected', frame: 'none', error: text });
    expect(named('deskClose')).toEqual([['d1', 'r1']]);
    // Connecting again starts over: no old reason on the card, a new wait for the picture.
    api.deskList.mockImplementation(async () => [{ room: 'r2', alive: true, firstPresent: false }]);
    await s.reconnect();
    expect(s.view).toMatchObject({ status: 'connected', frame: 'waiting', error: '' });
    await vi.advanceTimersByTimeAsync(FIRST_PICTURE_LIMIT_MS - POLL_MS);
    expect(s.view.status).toBe('connected');
    s.dispose();
  });

  it('reconnects with a new session from the service, not the spent room and ticket', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.reconnect();
    expect(named('devicesDeskSession')).toEqual([['sid-1', 'tk-1', 'd1', false]]);
    expect(named('deskOpenControl').map(([args]) => (args as { room: string; token: string }).token)).toEqual(['vt-r2']);
    s.dispose();
  });

  it('signed out, reconnects with the room the tab holds', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api, { sid: null });
    await s.reconnect();
    expect(named('devicesAuthorize')).toEqual([]);
    expect(named('deskOpenControl')[0][0]).toMatchObject({ room: 'r1', token: 't' });
    s.dispose();
  });

  it('ignores poll errors and the answer of an open overtaken by a disconnect', async () => {
    let release: (value: unknown) => void = () => undefined;
    const { api, named } = fakeApi({ deskOpenControl: () => new Promise((resolve) => (release = resolve)) });
    const { s } = session(api);
    const opening = s.open();
    await vi.advanceTimersByTimeAsync(0);
    s.disconnect();
    release(null);
    await opening;
    expect(s.view.status).toBe('disconnected');
    expect(named('deskClose')).toEqual([['d1', 'r1']]);
  });

  it('hides on a tab switch and on coming back shows, re-sends the rectangle and focuses', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.open();
    s.setActive(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(named('deskSetVisible').at(-1)).toEqual(['d1', 'r1', false]);
    s.setActive(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(named('deskSetVisible').at(-1)).toEqual(['d1', 'r1', true]);
    expect(named('deskSetBounds').at(-1)).toEqual(['d1', 'r1', 15, 60, 600, 450]);
    expect(named('deskFocus')).toEqual([['d1', 'r1']]);
    s.dispose();
  });

  it('places no hidden viewer and keeps a quick switch away and back in order', async () => {
    let answerHide: (value: unknown) => void = () => undefined;
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.open();
    await vi.advanceTimersByTimeAsync(500);
    api.deskSetVisible.mockImplementationOnce(() => new Promise((resolve) => (answerHide = resolve)));
    s.setActive(false);
    const placed = named('deskSetBounds').length;
    // A hidden tab keeps its layout: resizes, fullscreen and re-sends place nothing.
    s.requestBounds();
    s.layoutChanged();
    s.setFullscreen(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(named('deskSetBounds').length).toBe(placed);
    s.setActive(true);
    await vi.advanceTimersByTimeAsync(0);
    // The show waits for the hide's answer.
    expect(api.deskSetVisible.mock.calls.slice(-1)).toEqual([['d1', 'r1', false]]);
    answerHide(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(api.deskSetVisible.mock.calls.slice(-2)).toEqual([['d1', 'r1', false], ['d1', 'r1', true]]);
    expect(named('deskSetBounds').length).toBe(placed + 1);
    s.dispose();
  });

  it('debounces bounds, sends only changes, and sends holes with the last bounds', async () => {
    let rect = { x: 15, y: 60, w: 600, h: 450 };
    const { api, named } = fakeApi();
    const s = createDeskPaneSession({
      api, target: () => TARGET, measure: () => rect, texts: () => TEXTS, onChange: () => undefined, sessionId: () => null, updateTab: () => undefined, active: true,
    });
    await s.open();
    await vi.advanceTimersByTimeAsync(500);
    const before = named('deskSetBounds').length;
    s.requestBounds();
    await vi.advanceTimersByTimeAsync(100);
    expect(named('deskSetBounds').length).toBe(before);
    rect = { x: 15, y: 60, w: 700, h: 450 };
    s.requestBounds();
    s.requestBounds();
    await vi.advanceTimersByTimeAsync(100);
    expect(named('deskSetBounds').slice(before)).toEqual([['d1', 'r1', 15, 60, 700, 450]]);
    api.deskList.mockResolvedValue([{ room: 'r1', alive: true, firstPresent: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    s.sendHoles([{ x: 1, y: 2, w: 3, h: 4 }]);
    expect(named('deskSetHoles').at(-1)).toEqual(['d1', 'r1', rect, [[1, 2, 3, 4]]]);
    s.setFullscreen(true);
    expect(named('deskSetFullscreen').at(-1)).toEqual(['d1', 'r1', true]);
    s.dispose();
    expect(named('deskClose').at(-1)).toEqual(['d1', 'r1']);
  });

  it('cuts the whole viewer away until its first picture, then cuts only the overlays', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.open();
    const pane = { x: 15, y: 60, w: 600, h: 450 };
    // A dialog over the pane while the card waits: the viewer still covers nothing.
    s.sendHoles([{ x: 20, y: 70, w: 100, h: 50 }]);
    expect(named('deskSetHoles').at(-1)).toEqual(['d1', 'r1', pane, [[15, 60, 600, 450]]]);
    api.deskList.mockResolvedValue([{ room: 'r1', alive: true, firstPresent: true }]);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(s.view.frame).toBe('live');
    expect(named('deskSetHoles').at(-1)).toEqual(['d1', 'r1', pane, [[20, 70, 100, 50]]]);
    s.sendHoles([]);
    expect(named('deskSetHoles').at(-1)).toEqual(['d1', 'r1', pane, []]);
    s.dispose();
  });

  it('a tab without ticket re-issues one as owner, stores the new session and opens with it', async () => {
    const { api, named } = fakeApi();
    const { s, updates } = session(api, { target: { ...TARGET, room: '', token: '' } });
    await s.reconnect();
    expect(named('devicesAuthorize')).toEqual([['sid-1', 'd1', '', null, { authMode: 'owner' }]]);
    expect(named('devicesDeskSession')).toEqual([['sid-1', 'tk-1', 'd1', false]]);
    expect(updates).toEqual([{ deskRoom: 'r2', deskToken: 'vt-r2', deskRelay: '10.0.0.6:7000', deskRelayWss: 'wss://10.0.0.6' }]);
    expect(named('deskOpenControl')[0][0]).toMatchObject({ room: 'r2', token: 'vt-r2', relay: '10.0.0.6:7000', relayWss: 'wss://10.0.0.6' });
    expect(s.view).toMatchObject({ status: 'connected', reissuing: false, gate: false });
    s.dispose();
  });

  it.each([
    ['a refused authorisation shows the password field', { devicesAuthorize: async () => Promise.reject('devices_authorize: 需要设备密码') }, true],
    ['a refused session shows the password field', { devicesDeskSession: async () => Promise.reject('bad') }, true],
    ['an answer without a ticket shows nothing new', { devicesAuthorize: async () => ({}) }, false],
    ['a session without a room shows nothing new', { devicesDeskSession: async () => ({ ticket: 'vt' }) }, false],
  ])('%s and opens nothing', async (_name, overrides, gate) => {
    const { api, named } = fakeApi(overrides);
    const { s, updates } = session(api, { target: { ...TARGET, room: '', token: '' } });
    await s.reconnect();
    expect(s.view).toMatchObject({ status: 'idle', reissuing: false, gate });
    expect(updates).toEqual([]);
    expect(named('deskOpenControl')).toEqual([]);
  });

  it('the typed password re-issues with authMode password and is cleared after', async () => {
    let refuse = true;
    const { api, named } = fakeApi({ devicesAuthorize: async () => (refuse ? Promise.reject('refused') : { ticket: 'tk-2' }) });
    const { s } = session(api, { target: { ...TARGET, room: '', token: '' } });
    await s.reconnect();
    expect(s.view.gate).toBe(true);
    refuse = false;
    s.setPassword('pw 1');
    await s.reconnect();
    expect(named('devicesAuthorize').at(-1)).toEqual(['sid-1', 'd1', 'pw 1', null, { authMode: 'password' }]);
    expect(s.view).toMatchObject({ status: 'connected', gate: false, password: '' });
    s.dispose();
  });

  it.each([
    ['signed out', { sid: null }, {}],
    ['where no viewer can be embedded', {}, { deskSupported: async () => ({ supported: false }) }],
  ])('asks the service for no ticket %s', async (_name, opts, overrides) => {
    const { api, named } = fakeApi(overrides);
    const { s } = session(api, { target: { ...TARGET, room: '', token: '' }, ...opts });
    await s.reconnect();
    expect(named('devicesAuthorize')).toEqual([]);
    expect(named('deskOpenControl')).toEqual([]);
  });

  it('a phone key sends its action and focuses the viewer', async () => {
    const { api, named } = fakeApi();
    const { s } = session(api);
    await s.open();
    s.phoneAction(3);
    expect(named('deskSystemAction')).toEqual([['d1', 'r1', 3]]);
    expect(named('deskFocus')).toEqual([['d1', 'r1']]);
    s.dispose();
  });

  it('fingerprints the session without the relay-wss address and the cap', () => {
    expect(sessionFingerprint({ ...TARGET, relayWss: 'wss://x', qcap: 1 })).toBe(sessionFingerprint(TARGET));
    expect(sessionFingerprint({ ...TARGET, token: 'other' })).not.toBe(sessionFingerprint(TARGET));
  });
});
