import { useEffect, useState } from 'react';
import { corvix, errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { pageStorage } from '../../workspace';
import { chooseColorScheme, chosenColorScheme, deleteColorScheme, listColorSchemes } from '../../terminal';
import { importSchemeFile, schemeImportMessage } from '../logic/schemeImport';
import { Note, SettingRow } from './SettingRow';
import {
  DEFAULT_FONT_SIZE,
  DEFAULT_FONT_STACK,
  PREF,
  readTerminalPrefs,
  storedCursorBlink,
  storedCursorStyle,
  storedFontFamily,
  storedFontSize,
  storedLineHeight,
  storedOpacity,
  storedScrollback,
  writePref,
  type CursorStyle,
  type StoredValue,
} from '../logic/terminalPrefs';

const THEMES = ['light', 'dark', 'ocean', 'forest', 'neon', 'slate'] as const;
const MESSAGE_MS = 3200;

const WALLPAPER_ERRORS: Record<string, string> = {
  not_found: 'appSettings.wallpaperErrorNotFound',
  not_a_file: 'appSettings.wallpaperErrorNotAFile',
  too_large: 'appSettings.wallpaperErrorTooLarge',
  unsupported: 'appSettings.wallpaperErrorUnsupported',
  unreadable: 'appSettings.wallpaperErrorUnreadable',
};

/** The catalogue key for a wallpaper read failure. */
export const wallpaperErrorKey = (message: string) => WALLPAPER_ERRORS[message.trim()] ?? 'appSettings.wallpaperErrorUnknown';

const importedSchemes = () => listColorSchemes(pageStorage).filter((scheme) => !scheme.builtin);
const BUILTIN_SCHEMES = listColorSchemes(null);

type Preview = { state: 'loading' } | { state: 'loaded'; url: string } | { state: 'failed'; key: string };

export function AppearancePage({ theme, onThemeChange, onSaved }: { theme: string; onThemeChange(theme: string): void; onSaved(): void }) {
  const { t } = useTranslation();
  const [prefs, setPrefs] = useState(() => readTerminalPrefs(pageStorage));
  const [scheme, setScheme] = useState(() => chosenColorScheme(pageStorage));
  const [schemes, setSchemes] = useState(importedSchemes);
  const [message, setMessage] = useState<string | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);

  const store = (key: string, value: StoredValue) => {
    writePref(pageStorage, key, value);
    setPrefs(readTerminalPrefs(pageStorage));
    onSaved();
  };
  const flash = (text: string) => {
    setMessage(text);
    setTimeout(() => setMessage((current) => (current === text ? null : current)), MESSAGE_MS);
  };

  const image = prefs.backgroundImage;
  useEffect(() => {
    if (image === '') return setPreview(null);
    setPreview({ state: 'loading' });
    let live = true;
    corvix.readWallpaperImage(image).then(
      (url) => live && setPreview(typeof url === 'string' && url.startsWith('data:') ? { state: 'loaded', url } : { state: 'failed', key: wallpaperErrorKey('') }),
      (error) => live && setPreview({ state: 'failed', key: wallpaperErrorKey(errorText(error)) }),
    );
    return () => {
      live = false;
    };
  }, [image]);

  const pick = (filterName: string, extensions: string[]) =>
    corvix.selectFile({ filters: [{ name: filterName, extensions }, { name: '*', extensions: ['*'] }] });

  const browseImage = () =>
    pick(t('appSettings.backgroundImageFilter'), ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif']).then(
      (path) => typeof path === 'string' && path !== '' && store(PREF.backgroundImage, path),
      (error) => flash(errorText(error)),
    );
  const choose = (id: string) => {
    setScheme(id);
    chooseColorScheme(pageStorage, id);
    onSaved();
  };
  const importScheme = async () => {
    let path: unknown;
    try {
      path = await pick(t('appSettings.colorSchemeFilter'), ['itermcolors', 'json']);
    } catch (error) {
      return flash(errorText(error));
    }
    if (typeof path !== 'string' || path === '') return;
    const outcome = await importSchemeFile(path, (file) => corvix.readTextFile(file), pageStorage);
    if (outcome.kind === 'imported') {
      setSchemes(importedSchemes());
      choose(outcome.schemes[0].id);
    }
    const [key, values] = schemeImportMessage(outcome);
    flash(t(key, values));
  };

  const slash = Math.max(image.lastIndexOf('/'), image.lastIndexOf('\\'));
  return (
    <>
      <SettingRow label={t('appSettings.theme')} description={t('appSettings.themeDescription')}>
        <select name="theme" value={theme} onChange={(event) => onThemeChange(event.target.value)}>
          {THEMES.map((name) => (
            <option key={name} value={name}>
              {t(`theme.${name}`)}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow label={t('appSettings.terminalFontSize')} description={t('appSettings.terminalFontSizeDescription')}>
        <input type="range" min={10} max={24} value={prefs.fontSize} onChange={(e) => store(PREF.fontSize, storedFontSize(e.target.value))} />
        <input
          name="fontSize"
          type="number"
          min={10}
          max={24}
          value={prefs.fontSize}
          onChange={(e) => store(PREF.fontSize, storedFontSize(e.target.value))}
        />
        <button type="button" onClick={() => store(PREF.fontSize, String(DEFAULT_FONT_SIZE))}>
          {t('appSettings.fontSizeReset')}
        </button>
      </SettingRow>
      <SettingRow label={t('appSettings.terminalFontFamily')} description={t('appSettings.terminalFontFamilyDescription')}>
        <input
          name="fontFamily"
          defaultValue={prefs.fontFamily}
          placeholder={DEFAULT_FONT_STACK}
          onBlur={(e) => store(PREF.fontFamily, storedFontFamily(e.target.value))}
        />
      </SettingRow>
      <SettingRow label={t('appSettings.terminalLineHeight')} description={t('appSettings.terminalLineHeightDescription')}>
        <input type="range" min={1} max={2} step={0.1} value={prefs.lineHeight} onChange={(e) => store(PREF.lineHeight, storedLineHeight(e.target.value))} />
        <input
          name="lineHeight"
          type="number"
          min={1}
          max={2}
          step={0.1}
          value={prefs.lineHeight}
          onChange={(e) => store(PREF.lineHeight, storedLineHeight(e.target.value))}
        />
      </SettingRow>
      <SettingRow label={t('appSettings.terminalCursorStyle')} description={t('appSettings.terminalCursorStyleDescription')}>
        <select name="cursorStyle" value={prefs.cursorStyle} onChange={(e) => store(PREF.cursorStyle, storedCursorStyle(e.target.value as CursorStyle))}>
          <option value="block">{t('appSettings.cursorBlock')}</option>
          <option value="underline">{t('appSettings.cursorUnderline')}</option>
          <option value="bar">{t('appSettings.cursorBar')}</option>
        </select>
      </SettingRow>
      <SettingRow label={t('appSettings.terminalCursorBlink')} description={t('appSettings.terminalCursorBlinkDescription')}>
        <input type="checkbox" checked={prefs.cursorBlink} onChange={(e) => store(PREF.cursorBlink, storedCursorBlink(e.target.checked))} />
      </SettingRow>
      <SettingRow label={t('appSettings.terminalScrollback')} description={t('appSettings.terminalScrollbackDescription')}>
        <input
          name="scrollback"
          type="number"
          min={1000}
          max={100000}
          step={1000}
          defaultValue={prefs.scrollback}
          onBlur={(e) => store(PREF.scrollback, storedScrollback(e.target.value))}
        />
      </SettingRow>
      <SettingRow label={t('appSettings.backgroundOpacity')} description={t('appSettings.backgroundOpacityDescription')}>
        <input
          name="opacity"
          type="range"
          min={0.4}
          max={1}
          step={0.05}
          value={prefs.backgroundOpacity}
          onChange={(e) => store(PREF.backgroundOpacity, storedOpacity(e.target.value))}
        />
        <span>{Math.round(prefs.backgroundOpacity * 100)}%</span>
      </SettingRow>
      <SettingRow label={t('appSettings.colorScheme')} description={t('appSettings.colorSchemeDescription')}>
        <select
          name="colorScheme"
          value={scheme}
          onChange={(e) => choose(e.target.value)}
        >
          <option value="">{t('appSettings.colorSchemeFollow')}</option>
          {BUILTIN_SCHEMES.map((builtin) => (
            <option key={builtin.id} value={builtin.id}>
              {t(`theme.${builtin.name}`)}
            </option>
          ))}
          {schemes.map((custom) => (
            <option key={custom.id} value={custom.id}>
              {custom.name}
            </option>
          ))}
        </select>
        <button type="button" onClick={() => void importScheme()}>
          {t('appSettings.colorSchemeImport')}
        </button>
        {scheme.startsWith('custom:') && (
          <button
            type="button"
            className="danger"
            onClick={() => {
              deleteColorScheme(pageStorage, scheme);
              setSchemes(importedSchemes());
              setScheme(chosenColorScheme(pageStorage));
            }}
          >
            {t('appSettings.colorSchemeDelete')}
          </button>
        )}
      </SettingRow>
      <SettingRow label={t('appSettings.backgroundImage')} description={t('appSettings.backgroundImageDescription')}>
        <button type="button" onClick={() => void browseImage()}>
          {t('appSettings.browse')}
        </button>
        {image !== '' && (
          <button type="button" onClick={() => store(PREF.backgroundImage, null)}>
            {t('appSettings.backgroundImageClear')}
          </button>
        )}
      </SettingRow>
      {message && <Note warning>{message}</Note>}
      {image !== '' && preview && (
        <div className="wallpaper-card" data-state={preview.state}>
          {preview.state === 'loaded' ? <img src={preview.url} alt="" /> : <div className="wallpaper-placeholder" />}
          <div>
            <div className="wallpaper-name">{image.slice(slash + 1)}</div>
            {slash > 0 && <div className="wallpaper-folder">{image.slice(0, slash)}</div>}
            {preview.state === 'failed' && <div className="error">{t(preview.key)}</div>}
            {preview.state === 'loaded' && prefs.backgroundOpacity >= 1 && <Note>{t('appSettings.backgroundImageHiddenByOpacity')}</Note>}
          </div>
        </div>
      )}
    </>
  );
}
