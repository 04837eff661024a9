import { useEffect, useRef, useState } from 'react';
import { corvix, errorText, type PathDialogKind, type PathDialogOptions } from '../../../api';
import { PanelCloseButton } from '../../../components/PanelCloseButton';
import { useTranslation } from '../../../i18n/LanguageProvider';
import {
  baseName,
  isPlainFileName,
  joinPath,
  normalPath,
  parentOf,
  startCandidates,
  visibleEntries,
  type LocalEntry,
} from '../logic/pathChooserLogic';
import './pathChooser.css';
import { overlayHole } from '../../../components/overlayHole';
import { Icon } from '../../../components/Icon';
import { useEscapeClose } from '../../../components/escapeClose';

interface Place {
  label: string;
  path: string;
}

export interface PathChooserDialogProps {
  kind: PathDialogKind;
  options: PathDialogOptions;
  onDone(path: string | null): void;
}

const TITLE_KEYS = {
  openFile: 'pathChooser.openFileTitle',
  openFolder: 'pathChooser.openFolderTitle',
  saveFile: 'pathChooser.saveFileTitle',
} as const;

const CONFIRM_KEYS = {
  openFile: 'pathChooser.open',
  openFolder: 'pathChooser.choose',
  saveFile: 'pathChooser.save',
} as const;

async function desktopPlace(label: string): Promise<Place[]> {
  try {
    return [{ label, path: String(await corvix.localDesktopPath()) }];
  } catch {
    return [];
  }
}

async function drivePlaces(): Promise<Place[]> {
  try {
    const drives = (await corvix.localDrives()) as { path: string; label?: string }[];
    return drives.map((drive) => ({ label: drive.label || drive.path, path: drive.path }));
  } catch {
    return [];
  }
}

/** The browser's stand-in for the desktop's file choosers, built on the local-file commands. */
export function PathChooserDialog({ kind, options, onDone }: PathChooserDialogProps) {
  useEscapeClose(() => onDone(null));
  const { t } = useTranslation();
  const filters = options.filters ?? [];
  const [folder, setFolder] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [entries, setEntries] = useState<LocalEntry[]>([]);
  const [places, setPlaces] = useState<Place[]>([]);
  const [selected, setSelected] = useState<LocalEntry | null>(null);
  const [name, setName] = useState(kind === 'saveFile' ? baseName(options.defaultPath ?? '') : '');
  const [filterIndex, setFilterIndex] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  // Once the user has moved, the start-up search for a folder stops.
  const moved = useRef(false);
  // Only the latest listing asked for is shown: an earlier one that answers later is dropped.
  const latest = useRef(0);

  const show = async (typed: string, byUser = true): Promise<boolean> => {
    if (byUser) moved.current = true;
    const path = normalPath(typed);
    const request = ++latest.current;
    const outdated = () => request !== latest.current || (!byUser && moved.current);
    try {
      const listed = (await corvix.localList(path)) as LocalEntry[];
      if (outdated()) return true;
      setFolder(path);
      setAddress(path);
      setEntries(listed);
      setSelected(null);
      setProblem(null);
      return true;
    } catch (error) {
      if (outdated()) return true;
      setProblem(`${t('pathChooser.loadFailed')}: ${errorText(error)}`);
      return false;
    }
  };

  useEffect(() => {
    let live = true;
    void (async () => {
      const found = [...(await desktopPlace(t('pathChooser.desktop'))), ...(await drivePlaces())];
      if (!live) return;
      setPlaces(found);
      for (const candidate of startCandidates(options.defaultPath, found.map((place) => place.path))) {
        if (!live || moved.current || (await show(candidate, false))) break;
      }
    })();
    return () => {
      live = false;
    };
    // Runs once per opening; `show` and `t` are stable for it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const visible = visibleEntries(entries, kind, filters[filterIndex]);

  const confirm = () => {
    if (folder === null) return;
    if (kind === 'openFile') return selected && !selected.is_dir ? onDone(selected.path) : undefined;
    if (kind === 'openFolder') return onDone(selected?.is_dir ? selected.path : folder);
    const typed = name.trim();
    if (!isPlainFileName(typed)) return setProblem(t('pathChooser.nameInvalid'));
    const existing = entries.find((entry) => entry.name === typed);
    if (existing?.is_dir) return setProblem(t('pathChooser.isFolder', { name: typed }));
    if (existing && !window.confirm(t('pathChooser.overwrite', { name: typed }))) return;
    onDone(joinPath(folder, typed));
  };

  const activate = (entry: LocalEntry) => {
    if (entry.is_dir) return void show(entry.path);
    if (kind === 'openFile') onDone(entry.path);
  };

  const pick = (entry: LocalEntry) => {
    setSelected(entry);
    if (kind === 'saveFile' && !entry.is_dir) setName(entry.name);
  };

  const ready =
    folder !== null && (kind === 'openFile' ? selected !== null && !selected.is_dir : kind === 'openFolder' || name.trim() !== '');

  return (
    <div className="overlay" {...overlayHole} onMouseDown={(event) => event.target === event.currentTarget && onDone(null)}>
      <div
        className="dialog path-chooser"
        role="dialog"
        aria-label={t(TITLE_KEYS[kind])}
      >
        <PanelCloseButton onClick={() => onDone(null)} />
        <h2>{t(TITLE_KEYS[kind])}</h2>
        <div className="path-chooser-bar">
          <button type="button" aria-label={t('pathChooser.up')} title={t('pathChooser.up')} disabled={folder === null || folder === '/'} onClick={() => folder && void show(parentOf(folder))}>
            ↑
          </button>
          <input
            aria-label={t('pathChooser.location')}
            value={address}
            onChange={(event) => {
              moved.current = true; // what the user types is not replaced by the start-up folder
              setAddress(event.target.value);
            }}
            onKeyDown={(event) => event.key === 'Enter' && void show(event.currentTarget.value.trim())}
          />
        </div>
        <div className="path-chooser-body">
          <ul className="path-chooser-places" aria-label={t('pathChooser.places')}>
            {places.map((place) => (
              <li key={place.path}>
                <button type="button" onClick={() => void show(place.path)} title={place.path}>
                  {place.label}
                </button>
              </li>
            ))}
          </ul>
          <ul className="path-chooser-entries" role="listbox" aria-label={folder ?? ''}>
            {visible.length === 0 && <li className="path-chooser-empty">{t('pathChooser.empty')}</li>}
            {visible.map((entry) => (
              <li
                key={entry.path}
                role="option"
                aria-selected={selected?.path === entry.path}
                className={entry.is_hidden ? 'hidden-entry' : undefined}
                onClick={() => pick(entry)}
                onDoubleClick={() => activate(entry)}
              >
                <Icon name={entry.is_dir ? 'folder' : 'file'} /> {entry.name}
              </li>
            ))}
          </ul>
        </div>
        {kind === 'saveFile' && (
          <label className="path-chooser-field">
            {t('pathChooser.name')}
            <input value={name} onChange={(event) => setName(event.target.value)} onKeyDown={(event) => event.key === 'Enter' && confirm()} />
          </label>
        )}
        {filters.length > 0 && kind !== 'openFolder' && (
          <label className="path-chooser-field">
            {t('pathChooser.filter')}
            <select value={filterIndex} onChange={(event) => setFilterIndex(Number(event.target.value))}>
              {filters.map((filter, index) => (
                <option key={filter.name} value={index}>
                  {filter.name} ({filter.extensions.map((extension) => (extension === '*' ? '*' : `*.${extension}`)).join(', ')})
                </option>
              ))}
            </select>
          </label>
        )}
        {problem && (
          <p className="path-chooser-problem" role="alert">
            {problem}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" className="secondary" onClick={() => onDone(null)}>
            {t('pathChooser.cancel')}
          </button>
          <button type="button" className="primary" disabled={!ready} onClick={confirm}>
            {t(CONFIRM_KEYS[kind])}
          </button>
        </div>
      </div>
    </div>
  );
}
