// Keys and focus that reach the page while the remote desktop should have
// them: they are handed back to the client (typing heal, focus requests).
import type { CorvixApi } from '../../../api';

export type KeyboardHandoffApi = Pick<CorvixApi, 'focusRdp' | 'healRdpTyping'>;

export const HEAL_GAP_MS = 250;
export const FOCUS_GAP_MS = 400;
export const FOCUS_REPEAT_MS = 120;

const MODIFIER_CODES = /^(Shift|Control|Alt|Meta)(Left|Right)?$/;
const COMPOSING_KEY_CODE = 229;

/** Ctrl+Alt+K without Meta: restore the focus without replaying a key. */
export const isHealChord = (event: KeyboardEvent) =>
  event.ctrlKey && event.altKey && !event.metaKey && (event.code === 'KeyK' || event.key.toLowerCase() === 'k');

/** The key's code to replay, or none for modifiers and text composition. */
export function healCodes(event: KeyboardEvent): string[] {
  if (event.isComposing || event.keyCode === COMPOSING_KEY_CODE || !event.code || MODIFIER_CODES.test(event.code)) return [];
  return [event.code];
}

/** The page has the focus but no element on it does (the body or nothing holds it). */
export function focusIsIdle(doc: Document): boolean {
  const element = doc.activeElement;
  return doc.hasFocus() && (!element || element === doc.body || element === doc.documentElement);
}

/** Attaches the window-wide listeners; they act only while `live()`; returns the detach. */
export function attachKeyboardHandoff(tabId: string, api: KeyboardHandoffApi, live: () => boolean, win: Window = window): () => void {
  const ignore = () => undefined;
  let lastAction = 0;
  let repeat: ReturnType<typeof setTimeout> | null = null;
  const heal = (codes: string[]) => {
    lastAction = Date.now();
    void api.healRdpTyping(tabId, codes).catch(ignore);
  };
  const onKey = (event: KeyboardEvent) => {
    if (!live()) return;
    if (isHealChord(event)) {
      event.preventDefault();
      heal([]);
    } else if (focusIsIdle(win.document) && Date.now() - lastAction >= HEAL_GAP_MS) {
      heal(healCodes(event));
    }
  };
  const focus = () => void api.focusRdp(tabId).catch(ignore);
  // After a focus change settles: the focus left on the page body goes back to the client.
  const onFocusChange = () =>
    setTimeout(() => {
      if (!live() || !focusIsIdle(win.document) || Date.now() - lastAction < FOCUS_GAP_MS) return;
      lastAction = Date.now();
      focus();
      if (repeat !== null) clearTimeout(repeat);
      repeat = setTimeout(() => {
        repeat = null;
        if (live()) focus();
      }, FOCUS_REPEAT_MS);
    }, 0);
  win.addEventListener('keydown', onKey);
  win.addEventListener('focusin', onFocusChange);
  win.addEventListener('focusout', onFocusChange);
  return () => {
    win.removeEventListener('keydown', onKey);
    win.removeEventListener('focusin', onFocusChange);
    win.removeEventListener('focusout', onFocusChange);
    if (repeat !== null) clearTimeout(repeat);
  };
}
