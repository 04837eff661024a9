import { useEffect, useState } from 'react';
import { loadWallpaper } from '../../../api/wallpaper';
import { pageStorage } from '../../workspace';
import { PREFERENCES_EVENT, readTerminalPreferences } from '../logic/paneRules';

/** The data URL of the background-image preference, or empty. */
export function useWallpaper(): string {
  const [url, setUrl] = useState('');
  useEffect(() => {
    let request = 0;
    const update = () => {
      const mine = ++request;
      void loadWallpaper(readTerminalPreferences(pageStorage).backgroundImage).then((result) => {
        if (mine === request) setUrl(result.ok ? result.dataUrl : '');
      });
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
