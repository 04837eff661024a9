import { describe, expect, it, vi } from 'vitest';
import { createWallpaperLoader } from './wallpaperLoader';

describe('wallpaper loader', () => {
  it('reads a path once and keeps the success', async () => {
    const read = vi.fn(async () => 'data:image/png;base64,AA==');
    const { loadWallpaper } = createWallpaperLoader(read);
    const [first, second] = await Promise.all([loadWallpaper(' /a.png '), loadWallpaper('/a.png')]);
    expect(first).toEqual({ ok: true, dataUrl: 'data:image/png;base64,AA==' });
    expect(second).toBe(first);
    await loadWallpaper('/a.png');
    expect(read).toHaveBeenCalledTimes(1);
    expect(read).toHaveBeenCalledWith('/a.png');
  });

  it('answers an empty path at once without reading', async () => {
    const read = vi.fn(async () => 'data:x');
    expect(await createWallpaperLoader(read).loadWallpaper('   ')).toEqual({ ok: true, dataUrl: '' });
    expect(read).not.toHaveBeenCalled();
  });

  it('maps failures to their codes and reads again after one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const answers: unknown[] = [' too_large ', 'disk on fire', 'not-a-data-url'];
    const read = vi.fn(async () => {
      const answer = answers.shift();
      if (answer === 'not-a-data-url') return answer;
      throw answer;
    });
    const { loadWallpaper } = createWallpaperLoader(read);
    expect(await loadWallpaper('/p')).toEqual({ ok: false, code: 'too_large' });
    expect(await loadWallpaper('/p')).toEqual({ ok: false, code: 'unknown' });
    expect(await loadWallpaper('/p')).toEqual({ ok: false, code: 'unknown' });
    expect(read).toHaveBeenCalledTimes(3);
  });

  it('forgets one path or all of them', async () => {
    const read = vi.fn(async (path: string) => `data:${path}`);
    const { loadWallpaper, forgetWallpaper } = createWallpaperLoader(read);
    await Promise.all([loadWallpaper('/a'), loadWallpaper('/b')]);
    forgetWallpaper(' /a ');
    await Promise.all([loadWallpaper('/a'), loadWallpaper('/b')]);
    expect(read).toHaveBeenCalledTimes(3);
    forgetWallpaper();
    await Promise.all([loadWallpaper('/a'), loadWallpaper('/b')]);
    expect(read).toHaveBeenCalledTimes(5);
  });
});
