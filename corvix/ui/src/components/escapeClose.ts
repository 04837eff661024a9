import { useEffect, useRef } from 'react';

// The open dialogs, oldest first: Escape closes the newest. A view that gives
// Escape a job of its own (a field that cancels an edit, a key capture) takes
// the key before it reaches the window, or marks it handled.
const open: { close(): void }[] = [];

// A terminal keeps Escape for its program, so a dialog opened over a focused
// terminal takes the focus from it, and gives it back when it closes.
const TERMINAL_INPUT = '.xterm-helper-textarea';

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
  if (event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
  const top = open.at(-1);
  if (!top) return;
  event.preventDefault();
  top.close();
}

/**
 * Closes the dialog with `onClose` when Escape is pressed and no dialog opened
 * after it is still open; `shown` false for a dialog that is mounted but hidden.
 */
export function useEscapeClose(onClose: () => void, shown = true): void {
  const latest = useRef(onClose);
  useEffect(() => {
    latest.current = onClose;
  });
  useEffect(() => {
    if (!shown) return;
    const entry = { close: () => latest.current() };
    open.push(entry);
    if (open.length === 1) window.addEventListener('keydown', onKeyDown);
    const focused = document.activeElement;
    const terminal = focused instanceof HTMLElement && focused.matches(TERMINAL_INPUT) ? focused : null;
    terminal?.blur();
    return () => {
      open.splice(open.indexOf(entry), 1);
      if (open.length === 0) window.removeEventListener('keydown', onKeyDown);
      if (terminal?.isConnected && open.length === 0 && !isFocusTaken()) terminal.focus();
    };
  }, [shown]);
}

/** Something other than the page itself holds the focus. */
const isFocusTaken = () => document.activeElement !== null && document.activeElement !== document.body;
