import { FitAddon } from '@xterm/addon-fit';
import { SearchAddon } from '@xterm/addon-search';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import './terminal.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { corvix, errorText } from '../../../api';
import { useTranslation } from '../../../i18n/LanguageProvider';
import { pageStorage, workspaceStore } from '../../workspace';
import {
  advancedClock,
  castTotal,
  clampSeek,
  commandMarkers,
  eventsUpTo,
  formatReplayClock,
  parseCast,
  recFileName,
  REPLAY_SPEEDS,
  resizeOf,
  type CastEvent,
  type CastHeader,
} from '../logic/cast';
import { resolveTerminalPalette } from '../logic/colorSchemes';
import { readTerminalPreferences } from '../logic/paneRules';
import { Icon } from '../../../components/Icon';
import { overlayHole } from '../../../components/overlayHole';

export interface RecordingReplayProps {
  path: string;
  onClose(): void;
}

const REFUSED = 'refused';

export function RecordingReplay({ path, onClose }: RecordingReplayProps) {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [header, setHeader] = useState<CastHeader>({ width: 80, height: 24, title: '' });
  const [events, setEvents] = useState<CastEvent[]>([]);
  const [playing, setPlaying] = useState(false);
  const [speed, setSpeed] = useState(1);
  const [position, setPosition] = useState(0);
  const [query, setQuery] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const screen = useRef<HTMLDivElement>(null);
  const widget = useRef<{ term: Terminal; fit: FitAddon; search: SearchAddon | null } | null>(null);
  const clock = useRef(0);
  const nextEvent = useRef(0);
  const lastFrame = useRef<number | null>(null);
  const firstSeekDone = useRef(false);
  const total = castTotal(events);
  const markers = useMemo(() => commandMarkers(events), [events]);

  // Read the file.
  useEffect(() => {
    let current = true;
    setLoading(true);
    setError('');
    firstSeekDone.current = false;
    corvix.sessionRecRead(path).then(
      (text) => {
        if (!current) return;
        const parsed = parseCast(typeof text === 'string' ? text : '');
        setHeader(parsed.header);
        setEvents(parsed.events);
        setLoading(false);
      },
      (failure: unknown) => {
        if (!current) return;
        const message = errorText(failure, String(failure));
        setError(message.trim() === REFUSED ? t('terminal.recRefused') : message);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [path]); // eslint-disable-line react-hooks/exhaustive-deps

  // The read-only widget.
  useEffect(() => {
    if (loading || error || !screen.current) return;
    const prefs = readTerminalPreferences(pageStorage);
    const term = new Terminal({
      cols: header.width,
      rows: header.height,
      disableStdin: true,
      cursorBlink: false,
      fontFamily: prefs.fontFamily,
      fontSize: prefs.fontSize,
      scrollback: prefs.scrollback,
      theme: resolveTerminalPalette(pageStorage, prefs.colorScheme, workspaceStore.getState().theme),
      allowProposedApi: true,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    let search: SearchAddon | null = null;
    try {
      search = new SearchAddon();
      term.loadAddon(search);
    } catch {
      search = null;
    }
    try {
      term.loadAddon(new Unicode11Addon());
      term.unicode.activeVersion = '11';
    } catch {
      // Width tables of Unicode 6 then.
    }
    term.open(screen.current);
    widget.current = { term, fit, search };
    return () => {
      widget.current = null;
      term.dispose();
    };
  }, [loading, error, header]);

  const apply = useCallback((event: CastEvent) => {
    const term = widget.current?.term;
    if (!term) return;
    if (event.type === 'o') term.write(event.data);
    else if (event.type === 'r') {
      const size = resizeOf(event.data);
      if (size) {
        try {
          term.resize(size.cols, size.rows);
        } catch {
          // A size the widget refuses is skipped.
        }
      }
    }
  }, []);

  const seek = useCallback(
    (seconds: number) => {
      const s = clampSeek(seconds, total);
      widget.current?.term.reset();
      widget.current?.term.clear();
      const end = eventsUpTo(events, 0, s);
      for (let i = 0; i < end; i++) apply(events[i]);
      nextEvent.current = end;
      clock.current = s;
      setPosition(s);
    },
    [apply, events, total],
  );

  // The first screen after loading.
  useEffect(() => {
    if (loading || error || events.length === 0 || firstSeekDone.current || !widget.current) return;
    firstSeekDone.current = true;
    seek(events[0].t);
  });

  // Playback by animation frames.
  useEffect(() => {
    if (!playing) return;
    lastFrame.current = null;
    let frame = 0;
    const step = (time: number) => {
      const previous = lastFrame.current ?? time;
      lastFrame.current = time;
      clock.current = advancedClock(clock.current, (time - previous) / 1000, speed, total);
      const end = eventsUpTo(events, nextEvent.current, clock.current);
      for (let i = nextEvent.current; i < end; i++) apply(events[i]);
      nextEvent.current = end;
      if (total > 0 && clock.current >= total) {
        setPosition(total);
        setPlaying(false);
        return;
      }
      setPosition(clock.current);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [playing, speed, events, total, apply]);

  const ready = !loading && !error && events.length > 0;
  const playPause = () => {
    if (!ready) return;
    if (!playing && (total === 0 || clock.current >= total)) {
      seek(0);
      setPlaying(true);
    } else setPlaying(!playing);
  };
  const restart = () => {
    if (!ready) return;
    seek(0);
    setPlaying(true);
  };
  const skip = (delta: number) => {
    setPlaying(false);
    seek(Math.min(Math.max(0, position + delta), total));
  };
  const find = (previous: boolean) => {
    const search = widget.current?.search;
    if (!search || query === '') return;
    if (previous) search.findPrevious(query, { caseSensitive: false });
    else search.findNext(query, { caseSensitive: false });
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    if ((event.target as HTMLElement).closest('.replay-search')) return;
    if (event.key === ' ') playPause();
    else if (event.key === 'ArrowLeft') skip(-5);
    else if (event.key === 'ArrowRight') skip(5);
    else return;
    event.preventDefault();
  };

  const title = header.title || recFileName(path);
  return (
    <div className="replay-dialog modal-overlay" role="dialog" {...overlayHole} tabIndex={-1} onKeyDown={onKeyDown} data-testid="recording-replay">
      <div className="replay-head">
        <span className="replay-title">{title}</span>
        <span className="replay-clock" data-testid="replay-clock">
          {formatReplayClock(position)} / {formatReplayClock(total)}
          {events.length > 0 && ` · ${events.length} ${t('replay.events')}`}
        </span>
        <button type="button" title={t('replay.close')} onClick={onClose}>
          <Icon name="close" />
        </button>
      </div>
      {loading && <div className="replay-status">{t('replay.loading')}</div>}
      {error && <div className="replay-status replay-error">{error}</div>}
      {!loading && !error && events.length === 0 && <div className="replay-status">{t('replay.empty')}</div>}
      <div className="replay-screen" ref={screen} hidden={loading || !!error} />
      <div className="replay-controls">
        <button type="button" title={t('replay.playPause')} disabled={!ready} onClick={playPause} data-testid="replay-play">
          <Icon name={playing ? 'pause' : 'play'} />
        </button>
        <button type="button" title={t('replay.restart')} disabled={!ready} onClick={restart}>
          <Icon name="replay" />
        </button>
        <input
          className="replay-seek"
          type="range"
          min={0}
          max={Math.max(total, 0.01)}
          step={0.01}
          value={Math.min(position, total)}
          onChange={(event) => {
            setPlaying(false);
            seek(Number(event.target.value));
          }}
        />
        <select title={t('replay.speed')} value={speed} onChange={(event) => setSpeed(Number(event.target.value))}>
          {REPLAY_SPEEDS.map((value) => (
            <option key={value} value={value}>
              {value}×
            </option>
          ))}
        </select>
        <span className="replay-marker-menu">
          <button type="button" title={t('replay.jumpToCommand')} disabled={markers.length === 0} onClick={() => setMenuOpen(!menuOpen)}>
            <Icon name="marker" /> {markers.length}
          </button>
          {menuOpen && (
            <div className="replay-markers">
              {markers.map((marker) => (
                <button
                  key={marker.index}
                  type="button"
                  title={marker.label}
                  onClick={() => {
                    setMenuOpen(false);
                    setPlaying(false);
                    seek(marker.t);
                  }}
                >
                  {formatReplayClock(marker.t)} {marker.label}
                </button>
              ))}
            </div>
          )}
        </span>
        <span className="replay-search">
          <input
            value={query}
            placeholder={t('replay.searchPlaceholder')}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              find(event.shiftKey);
            }}
          />
          <button type="button" title={t('replay.searchPrev')} onClick={() => find(true)}>
            ↑
          </button>
          <button type="button" title={t('replay.searchNext')} onClick={() => find(false)}>
            ↓
          </button>
        </span>
      </div>
      <div className="replay-foot">{t('replay.hint')}</div>
    </div>
  );
}
