import { actionForEvent, type KeyActionId, type KeyEventLike, type Overrides } from '../../model/keybindings';

// Window-wide key handling: reload suppression, the browser's context menu and targets
// where passive shortcuts stay quiet.

const TERMINAL_SELECTOR = '.terminal-pane, .xterm, .xterm-helper-textarea';

const isElement = (target: EventTarget | null): target is Element =>
  typeof Element !== 'undefined' && target instanceof Element;

export const isInTerminal = (target: EventTarget | null) => isElement(target) && target.closest(TERMINAL_SELECTOR) !== null;

/** Inside a terminal, an input, a text area or an editable element. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!isElement(target)) return false;
  if (isInTerminal(target)) return true;
  const html = target as HTMLElement;
  return html.tagName === 'INPUT' || html.tagName === 'TEXTAREA' || html.isContentEditable === true;
}

export type ReloadVerdict = 'pass' | 'block' | 'blockWithNotice';

/** F5 always, and Ctrl (or Cmd) with R without Alt, are blocked; Ctrl+R shows the notice only outside typing targets. */
export function reloadVerdict(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'target'>): ReloadVerdict {
  if (event.key === 'F5') return 'blockWithNotice';
  const reloadChord = (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'r';
  if (!reloadChord) return 'pass';
  return isTypingTarget(event.target) ? 'block' : 'blockWithNotice';
}

/** The browser's own menu stays only over inputs, text areas (not the terminal's) and editable elements. */
export function keepsNativeContextMenu(target: EventTarget | null): boolean {
  if (!isElement(target)) return false;
  if (target.closest('.xterm-helper-textarea') || target.classList.contains('xterm-helper-textarea')) return false;
  const html = target as HTMLElement;
  return html.tagName === 'INPUT' || html.tagName === 'TEXTAREA' || html.isContentEditable === true;
}

/**
 * What a window key press does: a chord bound to an action that `handles`
 * runs it (its default, a reload among them, prevented); any other press
 * meets the reload guard.
 */
export function windowKey(
  event: KeyEventLike & Pick<KeyboardEvent, 'key' | 'metaKey' | 'target'>,
  overrides: Overrides,
  handles: (action: KeyActionId) => boolean,
): { action: KeyActionId } | ReloadVerdict {
  const action = layoutShortcut(event, overrides);
  if (action && handles(action)) return { action };
  return reloadVerdict(event);
}

/** The layout action a key press asks for; the sidebar chord is passive while typing. */
export function layoutShortcut(event: KeyEventLike & Pick<Event, 'target'>, overrides: Overrides): KeyActionId | null {
  const action = actionForEvent(event, overrides);
  return action === 'toggleSidebar' && isTypingTarget(event.target) ? null : action;
}
