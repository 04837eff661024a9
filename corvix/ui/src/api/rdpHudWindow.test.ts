import { describe, expect, it } from 'vitest';
import { createFakeFetch, type FakeAnswer } from '../testing/fakeFetch';
import { createInvoke } from './ipc';
import { createRdpHudWindow, hudLabel, hudPosition } from './rdpHudWindow';
import { createDesktopFacilities } from './windowFacilities';

function desktop(answers: Record<string, FakeAnswer>) {
  const { fetch, requests } = createFakeFetch((url) => answers[url.slice('/__host/'.length)] ?? { status: 200, body: 'null' });
  const facilities = createDesktopFacilities(createInvoke(fetch, null, '/__host/'), window);
  const sent = () => requests.map((request) => [request.url.slice('/__host/'.length), JSON.parse(request.body as string)]);
  return { facilities, sent };
}

const ok = (value: unknown): FakeAnswer => ({ status: 200, body: JSON.stringify(value) });

describe('RDP toolbar window', () => {
  it.each([
    ['tab-1', 'rdp-hud-tab-1'],
    ['my tab.2', 'rdp-hud-my_tab_2'],
    ['a/b:c_d-e', 'rdp-hud-a/b:c_d-e'],
    ['ü', 'rdp-hud-_'],
  ])('labels tab %s as %s', (tabId, label) => {
    expect(hudLabel(tabId)).toBe(label);
  });

  it.each([
    ['a monitor at scale 1', { x: 0, y: 0, width: 1920, height: 1080 }, 1, { x: 750, y: 0 }],
    ['a second monitor at scale 2', { x: 3840, y: 0, width: 3840, height: 2160 }, 2, { x: 2670, y: 0 }],
    ['a monitor without scale', { x: 100, y: 50, width: 1281, height: 720 }, undefined, { x: 531, y: 50 }],
  ])('centres the bar at the top of %s', (_, area, scale, position) => {
    expect(hudPosition(area, scale)).toEqual(position);
  });

  it('opens a frameless, transparent, always-on-top window on the main window monitor', async () => {
    const { facilities, sent } = desktop({ window_monitor: ok({ x: 1920, y: 0, width: 2560, height: 1440, scale: 2, composited: true }) });
    const hud = await createRdpHudWindow(facilities, 'tab 1', '[::1]:3389', 'en-US', 'dark');
    await hud.hide();
    await hud.close();
    expect(sent()).toEqual([
      ['window_monitor', {}],
      [
        'window_open',
        {
          label: 'rdp-hud-tab_1',
          query: 'hud=1&tabId=tab+1&host=%5B%3A%3A1%5D%3A3389&lang=en-US&theme=dark&fs=1',
          x: 1390, y: 0, width: 420, height: 44, title: 'RDP HUD', decorated: false, resizable: false,
          alwaysOnTop: true, skipTaskbar: true, focus: false, transparent: true,
        },
      ],
      ['window_hide', { label: 'rdp-hud-tab_1' }],
      ['window_close', { label: 'rdp-hud-tab_1' }],
    ]);
  });

  it.each([
    ['a screen without a compositor', ok({ x: 0, y: 0, width: 1280, height: 900, scale: 1, composited: false })],
    ['a host that does not say', ok({ x: 0, y: 0, width: 1280, height: 900, scale: 1 })],
  ])('on %s opens an opaque bar and tells its page so', async (_, answer) => {
    const { facilities, sent } = desktop({ window_monitor: answer });
    await createRdpHudWindow(facilities, 't', 'h:3389', 'en-US', 'dark');
    expect(sent()[1]).toEqual([
      'window_open',
      expect.objectContaining({ x: 430, y: 0, transparent: false, query: 'hud=1&tabId=t&host=h%3A3389&lang=en-US&theme=dark&fs=1&opaque=1' }),
    ]);
  });

  it('without monitor data the main window stands in; a refused window rejects with the host error', async () => {
    const { facilities, sent } = desktop({
      window_monitor: { status: 500, body: '"no monitor"' },
      window_geometry: ok({ x: 100, y: 20, width: 1200, height: 800 }),
      window_open: { status: 400, body: '"window rdp-hud-t is already open"' },
    });
    await expect(createRdpHudWindow(facilities, 't', 'h:3389', 'zh-CN', 'slate', false)).rejects.toThrow(
      '[rdp] HUD 创建失败: "window rdp-hud-t is already open"',
    );
    expect(sent()[2][1]).toMatchObject({ x: 490, y: 20, query: expect.stringContaining('fs=0') });
  });
});
