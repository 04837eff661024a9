import { useEffect, useState } from 'react';
import { corvix } from '../../api';
import { pageStorage } from '../../stores/workspaceStore';
import { PREFERENCES_EVENT, readTerminalPreferences } from '../../terminal-logic/paneRules';

const cache = new Map<string, Promise<string>>();

/** Reads a background picture through the native side, once per path. */
export function loadWallpaper(path: string): Promise<string> {
  const key = path.trim();
  if (key === '') return Promise.resolve('');
  let pending = cache.get(key);
  if (!pending) {
    pending = corvix.readWallpaperImage(key).then((answer) => {
      if (typeof answer === 'string' && answer.startsWith('data:')) return answer;
      throw new Error('unknown');
    });
    pending.catch(() => cache.delete(key));
    cache.set(key, pending);
  }
  return pending;
}

/** The data URL of the background-image preference, or empty. */
export function useWallpaper(): string {
  const [url, setUrl] = useState('');
  useEffect(() => {
    let request = 0;
    const update = () => {
      const mine = ++request;
      loadWallpaper(readTerminalPreferences(pageStorage).backgroundImage).then(
        (value) => mine === request && setUrl(value),
        (error: unknown) => {
          if (mine !== request) return;
          setUrl('');
          console.error('[wallpaper] 壁纸加载失败', error);
        },
      );
    };
    update();
    window.addEventListener(PREFERENCES_EVENT, update);
    return () => {
      request++;
      window.removeEventListener(PREFERENCES_EVENT, update);
    };
  }, []);
  return url;
}
