import { useEffect, type MouseEvent } from 'react';
import { useStore } from 'zustand';
import type { PaneEnv } from './paneEnv';

/**
 * The rubber band on the local list: a press outside the rows starts it, and
 * rows whose vertical extent meets it are checked on release. Returns the
 * local side's mouse-down handler.
 */
export function useRubberBand({ tab, store }: PaneEnv) {
  const band = useStore(store, (state) => state.band);
  useEffect(() => {
    if (!band) return;
    const move = (event: globalThis.MouseEvent) => store.setState(({ band: now }) => ({ band: now && { ...now, y1: event.clientY } }));
    const up = () => {
      const low = Math.min(band.y0, band.y1);
      const high = Math.max(band.y0, band.y1);
      const hit = [...document.querySelectorAll<HTMLElement>(`[data-pane="${tab.id}"] .fm-local .fm-row[data-path]`)].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom >= low && box.top <= high;
      });
      if (hit.length > 0) store.getState().addChecked('local', hit.map((row) => row.dataset.path!));
      store.setState({ band: null });
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up, { once: true });
    return () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
  }, [band, tab.id, store]);

  return (event: MouseEvent<HTMLDivElement>) => {
    store.setState({ lastSide: 'local' });
    if (event.button !== 0 || (event.target as HTMLElement).closest('.fm-row')) return;
    const box = event.currentTarget.getBoundingClientRect();
    store.setState({ band: { top: box.top, y0: event.clientY, y1: event.clientY } });
  };
}
