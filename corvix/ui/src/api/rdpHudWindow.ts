// The RDP toolbar window (the HUD): a small window of our own page, without
// frame, always on top, at the top centre of the main window's monitor. It is
// see-through only where a compositor draws it so; elsewhere (and where the
// host cannot tell) it is an opaque bar that shows its controls all the time.
import type { WindowFacilities, WindowGeometry } from './windowFacilities';

export const HUD_WIDTH = 420;
export const HUD_HEIGHT = 44;

export interface RdpHudWindow {
  label: string;
  show(): Promise<void>;
  hide(): Promise<void>;
  close(): Promise<void>;
}

export const hudLabel = (tabId: string) => `rdp-hud-${tabId.replace(/[^A-Za-z0-9/:_-]/g, '_')}`;

/** Logical position: centred on the monitor (physical pixels, scale `scale`), at its top edge. */
export function hudPosition(area: WindowGeometry, scale: number | undefined): { x: number; y: number } {
  const s = scale || 1;
  return { x: Math.round(area.x / s + (area.width / s - HUD_WIDTH) / 2), y: Math.round(area.y / s) };
}

export function hudQuery(tabId: string, host: string, lang: string, theme: string, fullscreen: boolean, opaque = false): string {
  const query = new URLSearchParams({ hud: '1', tabId, host, lang, theme, fs: fullscreen ? '1' : '0' });
  if (opaque) query.set('opaque', '1');
  return query.toString();
}

/** Opens the HUD of a tab; only a host that owns its windows can. */
export async function createRdpHudWindow(
  facilities: WindowFacilities,
  tabId: string,
  host: string,
  lang: string,
  theme: string,
  fullscreen = true,
): Promise<RdpHudWindow> {
  if (!facilities.ownsWindow) throw new Error('createRdpHudWindow: the toolbar window needs the desktop program; a browser tab cannot open one');
  const label = hudLabel(tabId);
  const monitor = await facilities.monitor().catch(() => null);
  // Without monitor data the main window stands in for it.
  const area = monitor ?? (await facilities.geometry().catch(() => ({ x: 0, y: 0, width: HUD_WIDTH, height: HUD_HEIGHT })));
  const seeThrough = monitor?.composited === true;
  const options = {
    ...hudPosition(area, monitor?.scale),
    width: HUD_WIDTH,
    height: HUD_HEIGHT,
    title: 'RDP HUD',
    decorated: false,
    resizable: false,
    alwaysOnTop: true,
    skipTaskbar: true,
    focus: false,
    transparent: seeThrough,
  };
  try {
    await facilities.openWindow(label, hudQuery(tabId, host, lang, theme, fullscreen, !seeThrough), options);
  } catch (error) {
    throw new Error(`[rdp] HUD 创建失败: ${JSON.stringify(error instanceof Error ? error.message : error)}`);
  }
  return {
    label,
    show: () => facilities.showWindow(label),
    hide: () => facilities.hideWindow(label),
    close: () => facilities.closeWindow(label),
  };
}
