// The page's shared wallpaper loader.
import { corvix } from './index';
import { createWallpaperLoader } from './wallpaperLoader';

export const { loadWallpaper, forgetWallpaper } = createWallpaperLoader((path) => corvix.readWallpaperImage(path));
export type { WallpaperErrorCode, WallpaperResult } from './wallpaperLoader';
