import { describe, expect, it } from 'vitest';
import { canSaveSnippet, moveSnippet, readSnippets } from './snippets';
import {
  storedCursorBlink,
  storedCursorStyle,
  storedEditorPath,
  storedFontFamily,
  storedFontSize,
  storedLineHeight,
  storedOpacity,
  storedScrollback,
  DEFAULT_FONT_STACK,
  maxFileMb,
  PREF,
} from './terminalPrefs';

describe('terminal preference clamps', () => {
  it.each([
    [storedFontSize, '30', '24'],
    [storedFontSize, '', '14'],
    [storedFontSize, '0', '14'],
    [storedFontSize, '9', '10'],
    [storedFontSize, '15.6', '16'],
    [storedLineHeight, '1', null],
    [storedLineHeight, '', null],
    [storedLineHeight, '2.5', '2'],
    [storedLineHeight, '1.3', '1.3'],
    [storedScrollback, '', null],
    [storedScrollback, '10000', null],
    [storedScrollback, '500', '1000'],
    [storedScrollback, '200000', '100000'],
    [storedOpacity, '1', null],
    [storedOpacity, '0.2', '0.40'],
    [storedOpacity, '0.75', '0.75'],
  ] as const)('%o(%j) stores %j', (store, input, stored) => {
    expect(store(input)).toBe(stored);
  });

  it('removes the keys that hold their defaults', () => {
    expect(storedCursorStyle('bar')).toBeNull();
    expect(storedCursorStyle('block')).toBe('block');
    expect(storedCursorBlink(true)).toBeNull();
    expect(storedCursorBlink(false)).toBe('0');
    expect(storedFontFamily(`  ${DEFAULT_FONT_STACK} `)).toBeNull();
    expect(storedFontFamily(' Fira Code ')).toBe('Fira Code');
    expect(storedEditorPath('   ')).toBeNull();
  });

  it('takes a size field as a whole number of at least 1', () => {
    expect([maxFileMb('', 1024), maxFileMb('0', 1024), maxFileMb('5000', 2048), maxFileMb('7.4', 1024)]).toEqual([1, 1, 2048, 7]);
  });
});

describe('snippets', () => {
  it('keep only well-formed elements, execute on unless false', () => {
    localStorage.setItem(
      PREF.snippets,
      JSON.stringify([{ id: 'a', name: 'A', command: 'ls' }, { id: 'b', name: 'B', command: 'pwd', execute: false }, { id: 3, name: 'x', command: 'y' }]),
    );
    expect(readSnippets(localStorage)).toEqual([
      { id: 'a', name: 'A', command: 'ls', execute: true },
      { id: 'b', name: 'B', command: 'pwd', execute: false },
    ]);
    localStorage.setItem(PREF.snippets, '{oops');
    expect(readSnippets(localStorage)).toEqual([]);
  });

  it('cannot be saved with a blank name, nor moved past the ends', () => {
    expect(canSaveSnippet('  ', 'ls')).toBe(false);
    const list = [
      { id: 'a', name: 'A', command: 'a', execute: true },
      { id: 'b', name: 'B', command: 'b', execute: true },
    ];
    expect(moveSnippet(list, 0, -1)).toEqual(list);
    expect(moveSnippet(list, 0, 1).map((s) => s.id)).toEqual(['b', 'a']);
  });
});
