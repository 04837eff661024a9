import { beforeEach, describe, expect, it } from 'vitest';
import { listColorSchemes } from '../../terminal';
import { importSchemeFile, schemeImportMessage } from './schemeImport';

const THREE = JSON.stringify({
  schemes: [
    { name: 'One', background: '#000000', foreground: '#ffffff', purple: '#AB00CD' },
    { name: 'Two', background: '#101010' },
    { name: 'Three', foreground: '#eeeeee' },
    { name: 'Nothing' },
  ],
});

describe('colour-scheme import', () => {
  beforeEach(() => localStorage.clear());
  /** The file's text as the command answers it; one case answers what the native side never sends. */
  const read = (text: unknown) => async () => text as string;

  it.each([
    ['/x/three.json', read(THREE), ['appSettings.colorSchemeImportedMany', { count: 3 }], 3],
    ['C:\\s\\one.json', read('{"name":" Solo ","background":"#ABC"}'), ['appSettings.colorSchemeImported', { name: 'Solo' }], 1],
    ['/x/empty.json', read('\ufeff  \n'), ['appSettings.colorSchemeEmpty'], 0],
    ['/x/bad.json', read('{not json'), ['appSettings.colorSchemeInvalid'], 0],
    ['/x/notes.txt', read('hello'), ['appSettings.colorSchemeInvalid'], 0],
    ['/x/ansi.itermcolors', read('<plist><dict><key>Ansi 0 Color</key><dict></dict></dict></plist>'), ['appSettings.colorSchemeInvalid'], 0],
    ['/x/gone.json', async () => Promise.reject(new Error('File is too large (max 2 MB)')), ['appSettings.colorSchemeInvalid'], 0],
    ['/x/odd.json', read({ not: 'text' }), ['appSettings.colorSchemeInvalid'], 0],
  ])('%s gives %j and stores %i schemes', async (path, readText, message, stored) => {
    const outcome = await importSchemeFile(path, readText, localStorage);
    expect(schemeImportMessage(outcome)).toEqual(message);
    const custom = listColorSchemes(localStorage).filter((scheme) => !scheme.builtin);
    expect(custom).toHaveLength(stored);
    if (outcome.kind === 'imported') expect(outcome.schemes.map((scheme) => scheme.id)).toEqual(custom.map((scheme) => scheme.id));
  });

  it('keeps the palettes it read: "purple" is magenta, short hex doubled', async () => {
    await importSchemeFile('/x/three.json', read(THREE), localStorage);
    await importSchemeFile('/x/one.json', read('{"name":"Solo","background":"#ABC"}'), localStorage);
    const [one, , , solo] = listColorSchemes(localStorage).filter((scheme) => !scheme.builtin);
    expect(one.palette.magenta).toBe('#ab00cd');
    expect(solo.palette.background).toBe('#aabbcc');
  });
});
