import { beforeEach, describe, expect, it } from 'vitest';
import {
  actionForEvent,
  assignChord,
  chordFromEvent,
  chordLabel,
  effectiveChord,
  OVERRIDES_KEY,
  readOverrides,
  resetAction,
  resetAllActions,
  unbindAction,
} from './keybindings';

const key = (k: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('key bindings', () => {
  beforeEach(() => localStorage.clear());

  it('match the default chords, with Meta never matching', () => {
    const none = readOverrides(localStorage);
    expect(actionForEvent(key('b', { ctrlKey: true }), none)).toBe('toggleSidebar');
    expect(actionForEvent(key('P', { ctrlKey: true, shiftKey: true }), none)).toBe('commandPalette');
    expect(actionForEvent(key('K', { ctrlKey: true, shiftKey: true }), none)).toBe('reconnect');
    expect(actionForEvent(key('F3', { shiftKey: true }), none)).toBe('searchPrev');
    expect(actionForEvent(key('b', { ctrlKey: true, metaKey: true }), none)).toBeNull();
    expect(actionForEvent(key('b', { ctrlKey: true, altKey: true }), none)).toBeNull();
  });

  it('take a chord from the action that had it, leaving it without one', () => {
    const loser = assignChord(localStorage, 'newTab', { key: 'b', mod: true });
    expect(loser).toBe('toggleSidebar');
    const overrides = readOverrides(localStorage);
    expect(chordLabel(effectiveChord('toggleSidebar', overrides))).toBe('—');
    expect(actionForEvent(key('b', { ctrlKey: true }), overrides)).toBe('newTab');
    expect(JSON.parse(localStorage.getItem(OVERRIDES_KEY)!)).toEqual({ toggleSidebar: null, newTab: { key: 'b', mod: true } });
  });

  it('treat Ctrl stored as ctrl or as mod as the same chord when taking it', () => {
    expect(assignChord(localStorage, 'search', { key: 'k', mod: true, shift: true })).toBe('reconnect');
  });

  it('reset one action, unbind one, and reset all to an empty object', () => {
    assignChord(localStorage, 'newTab', { key: 'b', mod: true });
    resetAction(localStorage, 'toggleSidebar');
    expect(chordLabel(effectiveChord('toggleSidebar', readOverrides(localStorage)))).toBe('Ctrl+B');
    unbindAction(localStorage, 'search');
    expect(effectiveChord('search', readOverrides(localStorage))).toBeNull();
    resetAllActions(localStorage);
    expect(localStorage.getItem(OVERRIDES_KEY)).toBe('{}');
  });

  it.each([
    ['corrupt JSON', '{not json'],
    ['a list', '[1,2]'],
    ['unknown ids and invalid chords', '{"nope":{"key":"x"},"newTab":{"key":"Shift"},"search":{"key":""}}'],
  ])('read %s as all defaults', (_, stored) => {
    localStorage.setItem(OVERRIDES_KEY, stored);
    expect(readOverrides(localStorage)).toEqual({});
  });

  it('capture a chord from a key press, but not from a bare modifier', () => {
    expect(chordFromEvent(key('X', { ctrlKey: true, altKey: true }))).toEqual({ key: 'x', mod: true, alt: true });
    expect(chordFromEvent(key('Control', { ctrlKey: true }))).toBeNull();
  });

  it.each([
    [{ key: 'ArrowUp', mod: true }, 'Ctrl+↑'],
    [{ key: 'k', ctrl: true, shift: true }, 'Ctrl+Shift+K'],
    [{ key: ' ', alt: true }, 'Alt+Space'],
    [{ key: 'Escape' }, 'Esc'],
    [{ key: 'F3', shift: true }, 'Shift+F3'],
    [null, '—'],
  ])('show %j as %s', (chord, label) => {
    expect(chordLabel(chord)).toBe(label);
  });
});
