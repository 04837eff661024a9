import { describe, expect, it, vi } from 'vitest';
import { createFakeFetch } from '../testing/fakeFetch';
import { createInvoke } from './ipc';
import { createBrowserFacilities, createDesktopFacilities, WINDOW_CHANGED_EVENT } from './windowFacilities';

describe('desktop facilities', () => {
  it('each operation is one POST under /__host/ with its arguments', async () => {
    const { fetch, requests } = createFakeFetch(() => ({ status: 200, body: 'null' }));
    const facilities = createDesktopFacilities(createInvoke(fetch, null, '/__host/'), window);
    await facilities.choosePath('saveFile', { defaultPath: 'a.json' });
    await facilities.setSize(1000.4, 700.6);
    await facilities.copyText('x');
    await facilities.openUrl('https://example.com/');
    await facilities.openWindow('rdp-hud-t', 'hud=1', { width: 420, height: 44, decorated: false });
    await facilities.closeWindow('rdp-hud-t');
    await facilities.minimize();
    expect(requests.map((r) => [r.url, JSON.parse(r.body as string)])).toEqual([
      ['/__host/dialog_save_file', { defaultPath: 'a.json' }],
      ['/__host/window_set_size', { width: 1000, height: 701 }],
      ['/__host/clipboard_write_text', { text: 'x' }],
      ['/__host/open_url', { url: 'https://example.com/' }],
      ['/__host/window_open', { label: 'rdp-hud-t', query: 'hud=1', width: 420, height: 44, decorated: false }],
      ['/__host/window_close', { label: 'rdp-hud-t' }],
      ['/__host/window_minimize', {}],
    ]);
  });

  it('a dialog answers the path or null; a refusal rejects with the host message', async () => {
    const answers = ['"/home/u/a.json"', 'null'];
    const { fetch } = createFakeFetch(() => ({ status: 200, body: answers.shift() ?? '' }));
    const facilities = createDesktopFacilities(createInvoke(fetch, null, '/__host/'), window);
    await expect(facilities.choosePath('openFile', {})).resolves.toBe('/home/u/a.json');
    await expect(facilities.choosePath('openFile', {})).resolves.toBeNull();
    const refused = createFakeFetch(() => ({ status: 500, body: '"only http and https links are opened"' }));
    const failing = createDesktopFacilities(createInvoke(refused.fetch, null, '/__host/'), window);
    await expect(failing.openUrl('file:///etc/passwd')).rejects.toBe('only http and https links are opened');
  });

  it('hears the host window event for moves and resizes until unsubscribed', () => {
    const { fetch } = createFakeFetch();
    const facilities = createDesktopFacilities(createInvoke(fetch, null, '/__host/'), window);
    const seen = vi.fn();
    const stop = facilities.onChanged(seen);
    window.dispatchEvent(new Event(WINDOW_CHANGED_EVENT));
    stop();
    window.dispatchEvent(new Event(WINDOW_CHANGED_EVENT));
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe('browser facilities', () => {
  it('opens only web links, in a new tab without an opener', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const facilities = createBrowserFacilities(window, () => null);
    await facilities.openUrl('https://example.com/x');
    for (const refused of ['javascript:alert(1)', 'file:///etc/passwd', 'https://'])
      await expect(facilities.openUrl(refused)).rejects.toThrow('only http and https links are opened');
    expect(open.mock.calls).toEqual([['https://example.com/x', '_blank', 'noopener,noreferrer']]);
    open.mockRestore();
  });

  it('window controls a tab cannot have reject; the geometry is the viewport', async () => {
    const facilities = createBrowserFacilities(window, () => null);
    expect(facilities.ownsWindow).toBe(false);
    await expect(facilities.minimize()).rejects.toThrow('minimize: a browser tab cannot do this');
    await expect(facilities.isMaximized()).resolves.toBe(false);
    await expect(facilities.geometry()).resolves.toMatchObject({ width: expect.any(Number) });
  });
});
