import { afterEach, describe, expect, it } from 'vitest';
import { takeLaunchToken } from './launchToken';

const TOKEN = '0123456789abcdef'.repeat(4);
const page = window as Window & typeof globalThis;

afterEach(() => {
  sessionStorage.clear();
  history.replaceState(null, '', '/');
});

describe('the launch token', () => {
  it('is read from the fragment, kept in session storage and removed from the address bar', () => {
    history.replaceState(null, '', `/index.html?view=1#token=${TOKEN}`);
    expect(takeLaunchToken(page)).toBe(TOKEN);
    expect(location.hash).toBe('');
    expect(location.href).not.toContain(TOKEN);
    expect(location.pathname + location.search).toBe('/index.html?view=1');
  });

  it('survives a reload, which has no fragment any more', () => {
    history.replaceState(null, '', `/#token=${TOKEN}`);
    takeLaunchToken(page);
    expect(takeLaunchToken(page)).toBe(TOKEN);
  });

  it.each([['short', 'abc'], ['not hex', 'z'.repeat(64)]])('is not taken when it is %s, and still leaves the address bar', (_, bad) => {
    history.replaceState(null, '', `/#token=${bad}`);
    expect(takeLaunchToken(page)).toBeNull();
    expect(location.href).not.toContain(bad);
  });
});
