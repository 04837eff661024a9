// Keeps the embedded client window from hiding the page's own dialogs and
// menus: their rectangles are sent as holes cut out of the native window.
// Changes start a short burst of sampling; only a changed hole list is sent.
import { OVERLAY_HOLE_ATTRIBUTE } from '../../../components/overlayHole';
import { holeBounds, WEB_VIEW_ORIGIN, type Bounds } from './paneBounds';

export const OVERLAY_SELECTOR = [
  `[${OVERLAY_HOLE_ATTRIBUTE}]`,
  '.modal-overlay',
  '.modal-overlay-fixed',
  '.login-overlay',
  '.command-palette-overlay',
  '.context-menu',
  '.config-toast',
  '.transfer-center',
].join(',');

export const MAX_HOLES = 12;
export const BURST_STEP_MS = 40;
export const BURST_LENGTH_MS = 600;

export type SendHoles = (tabId: string, holes: Bounds[]) => void;

/** The rendered overlays in document order, at most MAX_HOLES. */
export function sampleHoles(root: ParentNode, ratio: number | undefined): Bounds[] {
  const holes: Bounds[] = [];
  for (const element of root.querySelectorAll(OVERLAY_SELECTOR)) {
    if (holes.length === MAX_HOLES) break;
    if (element.getClientRects().length === 0) continue;
    const hole = holeBounds(element.getBoundingClientRect(), ratio, WEB_VIEW_ORIGIN);
    if (hole) holes.push(hole);
  }
  return holes;
}

export function holesSignature(holes: readonly Bounds[]): string {
  return holes
    .map(({ x, y, w, h }) => [x, y, w, h].join(','))
    .sort()
    .join(';');
}

/** Samples the page while overlays may be moving; returns the stop function, which clears the holes. */
export function startOverlayHoleTracker(tabId: string, send: SendHoles, win: Window = window): () => void {
  const doc = win.document;
  let lastSignature: string | null = null;
  let burstEnd = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const sample = () => {
    const holes = sampleHoles(doc, win.devicePixelRatio);
    const signature = holesSignature(holes);
    if (signature === lastSignature) return;
    lastSignature = signature;
    send(tabId, holes);
  };
  const step = () => {
    sample();
    timer = Date.now() < burstEnd ? setTimeout(step, BURST_STEP_MS) : null;
  };
  const burst = (forced = false) => {
    if (forced) lastSignature = null;
    if (timer !== null) return;
    burstEnd = Date.now() + BURST_LENGTH_MS;
    step();
  };

  const observer = new MutationObserver(() => burst());
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden'] });
  const onResize = () => burst();
  win.addEventListener('resize', onResize);
  const stopScaleWatch = watchDisplayScale(win, () => burst(true));
  burst(true);

  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    observer.disconnect();
    win.removeEventListener('resize', onResize);
    stopScaleWatch();
    send(tabId, []);
  };
}

/** Calls back when the device pixel ratio changes; returns the unsubscribe. */
export function watchDisplayScale(win: Window, onChange: () => void): () => void {
  if (typeof win.matchMedia !== 'function') return () => undefined;
  let query: MediaQueryList | null = null;
  const listen = () => {
    query = win.matchMedia(`(resolution: ${win.devicePixelRatio || 1}dppx)`);
    query.addEventListener('change', changed, { once: true });
  };
  const changed = () => {
    listen();
    onChange();
  };
  listen();
  return () => query?.removeEventListener('change', changed);
}
