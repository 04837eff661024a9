import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attachKeyboardHandoff, healCodes } from './keyboardHandoff';

const key = (init: KeyboardEventInit & { keyCode?: number }) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });

function setUp(live = true) {
  const api = { focusRdp: vi.fn(async () => null), healRdpTyping: vi.fn(async () => null) };
  const detach = attachKeyboardHandoff('t1', api, () => live);
  return { api, detach };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
});
afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe('keyboard hand-off', () => {
  it.each([
    ['an ordinary key', key({ code: 'KeyA', key: 'a' }), ['KeyA']],
    ['a modifier', key({ code: 'ShiftLeft', key: 'Shift' }), []],
    ['a composed key', key({ code: 'KeyA', key: 'Process', isComposing: true }), []],
    ['key code 229', Object.defineProperty(key({ code: 'KeyA' }), 'keyCode', { value: 229 }), []],
    ['a key without code', key({ key: 'a' }), []],
  ])('replays %s as %j', (_, event, codes) => {
    expect(healCodes(event)).toEqual(codes);
  });

  it('two key presses 100 ms apart on the page body send one typing heal; Ctrl+Alt+K always sends one without codes', async () => {
    const { api, detach } = setUp();
    window.dispatchEvent(key({ code: 'KeyA', key: 'a' }));
    await vi.advanceTimersByTimeAsync(100);
    window.dispatchEvent(key({ code: 'KeyB', key: 'b' }));
    expect(api.healRdpTyping.mock.calls).toEqual([['t1', ['KeyA']]]);
    const chord = key({ code: 'KeyK', key: 'K', ctrlKey: true, altKey: true });
    window.dispatchEvent(chord);
    expect(chord.defaultPrevented).toBe(true);
    expect(api.healRdpTyping.mock.calls.at(-1)).toEqual(['t1', []]);
    await vi.advanceTimersByTimeAsync(300);
    window.dispatchEvent(key({ code: 'KeyC', key: 'c' }));
    expect(api.healRdpTyping).toHaveBeenCalledTimes(3);
    detach();
  });

  it('keys meant for an input, or while the pane is not live, stay on the page', () => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const { api, detach } = setUp();
    input.dispatchEvent(key({ code: 'KeyA', key: 'a' }));
    detach();
    input.blur();
    const hidden = setUp(false);
    window.dispatchEvent(key({ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true }));
    expect([api.healRdpTyping, hidden.api.healRdpTyping].map((fn) => fn.mock.calls.length)).toEqual([0, 0]);
    hidden.detach();
  });

  it('focus falling back to the body asks for the focus twice, 120 ms apart', async () => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    const { api, detach } = setUp();
    input.blur();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.focusRdp).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120);
    expect(api.focusRdp).toHaveBeenCalledTimes(2);
    detach();
  });
});
