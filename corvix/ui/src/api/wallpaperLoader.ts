// One loader of terminal wallpapers per page: reads through the native side,
// one read per path shared by every user, failures read again on the next load.

export const WALLPAPER_ERROR_CODES = ['not_found', 'unreadable', 'not_a_file', 'too_large', 'unsupported'] as const;
export type WallpaperErrorCode = (typeof WALLPAPER_ERROR_CODES)[number] | 'unknown';

export type WallpaperResult = { ok: true; dataUrl: string } | { ok: false; code: WallpaperErrorCode };

export interface WallpaperLoader {
  loadWallpaper(path: string): Promise<WallpaperResult>;
  /** Drops the cached read of the path, or of every path when none is given. */
  forgetWallpaper(path?: string): void;
}

function errorCode(error: unknown): WallpaperErrorCode {
  const text = typeof error === 'string' ? error.trim() : '';
  return (WALLPAPER_ERROR_CODES as readonly string[]).includes(text) ? (text as WallpaperErrorCode) : 'unknown';
}

export function createWallpaperLoader(read: (path: string) => Promise<unknown>): WallpaperLoader {
  const cache = new Map<string, Promise<WallpaperResult>>();

  function loadWallpaper(path: string): Promise<WallpaperResult> {
    const key = path.trim();
    if (key === '') return Promise.resolve({ ok: true, dataUrl: '' });
    const cached = cache.get(key);
    if (cached) return cached;
    const pending = read(key).then(
      (answer): WallpaperResult => {
        if (typeof answer === 'string' && answer.startsWith('data:')) return { ok: true, dataUrl: answer };
        console.error('[wallpaper] unexpected answer', key);
        return { ok: false, code: 'unknown' };
      },
      (error: unknown): WallpaperResult => {
        console.error('[wallpaper] read failed', key, error);
        return { ok: false, code: errorCode(error) };
      },
    );
    cache.set(key, pending);
    void pending.then((result) => {
      if (!result.ok && cache.get(key) === pending) cache.delete(key);
    });
    return pending;
  }

  function forgetWallpaper(path?: string): void {
    if (path === undefined) {
      cache.clear();
    } else {
      cache.delete(path.trim());
    }
  }

  return { loadWallpaper, forgetWallpaper };
}
