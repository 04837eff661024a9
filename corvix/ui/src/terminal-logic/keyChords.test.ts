import { describe, expect, it } from 'vitest';
import { terminalKeyAction } from './keyChords';

const key = (k: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({
  key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods,
});
const store = (overrides: unknown) => ({ getItem: () => JSON.stringify(overrides) });

describe('terminal key actions', () => {
  it.each([
    [key('f', { ctrlKey: true }), 'search'],
    [key('F3'), 'searchNext'],
    [key('F3', { shiftKey: true }), 'searchPrev'],
    [key('ArrowUp', { ctrlKey: true }), 'jumpPrev'],
    [key('K', { ctrlKey: true, shiftKey: true }), 'reconnect'],
    [key('f', { ctrlKey: true, metaKey: true }), null],
    [key('f'), null],
  ])('%j → %s with the defaults', (event, action) => {
    expect(terminalKeyAction(event, null)).toBe(action);
  });

  it('takes overrides, null removing a chord, and ignores invalid or corrupt ones', () => {
    expect(terminalKeyAction(key('g', { altKey: true }), store({ search: { key: 'g', alt: true } }))).toBe('search');
    expect(terminalKeyAction(key('f', { ctrlKey: true }), store({ search: null }))).toBeNull();
    expect(terminalKeyAction(key('f', { ctrlKey: true }), store({ search: { key: 'Shift' } }))).toBe('search');
    expect(terminalKeyAction(key('F3'), { getItem: () => '{oops' })).toBe('searchNext');
  });
});
