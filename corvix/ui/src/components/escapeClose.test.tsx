import { act, useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { renderView } from '../testing/render';
import { useEscapeClose } from './escapeClose';

function Dialog({ name, onClose, shown = true }: { name: string; onClose(name: string): void; shown?: boolean }) {
  useEscapeClose(() => onClose(name), shown);
  return <div data-dialog={name} />;
}

/** Two dialogs, the second opened over the first; each goes when it closes. */
function Stack({ closed }: { closed(name: string): void }) {
  const [open, setOpen] = useState(['settings', 'chooser']);
  const close = (name: string) => {
    closed(name);
    setOpen((now) => now.filter((one) => one !== name));
  };
  return (
    <>
      {open.includes('settings') && <Dialog name="settings" onClose={close} />}
      {open.includes('chooser') && <Dialog name="chooser" onClose={close} />}
      <input data-role="field" onKeyDown={(event) => event.key === 'Escape' && event.preventDefault()} />
    </>
  );
}

const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init })));

describe('Escape', () => {
  it('closes the newest open dialog first, one per press', () => {
    const closed = vi.fn();
    renderView(<Stack closed={closed} />);
    press(document.body, {});
    expect(closed.mock.calls).toEqual([['chooser']]);
    press(document.body, {});
    press(document.body, {});
    expect(closed.mock.calls).toEqual([['chooser'], ['settings']]);
  });

  it.each([
    ['with a modifier', { ctrlKey: true }],
    ['with Shift', { shiftKey: true }],
    ['while composing text', { isComposing: true }],
    ['for another key', { key: 'Enter' }],
  ])('closes nothing %s', (_, init) => {
    const closed = vi.fn();
    renderView(<Stack closed={closed} />);
    press(document.body, init);
    expect(closed).not.toHaveBeenCalled();
  });

  it('leaves the dialogs to a field that handles the key itself, and skips a hidden dialog', () => {
    const closed = vi.fn();
    const { container } = renderView(
      <>
        <Stack closed={closed} />
        <Dialog name="hidden" onClose={closed} shown={false} />
      </>,
    );
    press(container.querySelector('[data-role="field"]')!, {});
    expect(closed).not.toHaveBeenCalled();
    press(document.body, {});
    expect(closed.mock.calls).toEqual([['chooser']]);
  });

  it('takes the focus from a terminal under the dialog and gives it back', () => {
    const terminal = document.createElement('textarea');
    terminal.className = 'xterm-helper-textarea';
    document.body.append(terminal);
    terminal.focus();
    const { unmount } = renderView(<Dialog name="settings" onClose={() => undefined} />);
    expect(document.activeElement).toBe(document.body);
    unmount();
    expect(document.activeElement).toBe(terminal);
    terminal.remove();
  });
});
