// The headless host hands each launch a token in the page's fragment (#token=HEX).
// It is kept in session storage and taken out of the address bar at once, so it
// never ends up in a URL that is shared, logged or sent.

const STORAGE_KEY = 'corvix.launchToken';
const TOKEN_PATTERN = /^[0-9a-f]{64}$/i;

export function takeLaunchToken(win: Window): string | null {
  const fromFragment = new URLSearchParams(win.location.hash.slice(1)).get('token');
  if (fromFragment !== null) {
    win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
    if (TOKEN_PATTERN.test(fromFragment)) {
      win.sessionStorage.setItem(STORAGE_KEY, fromFragment);
      return fromFragment;
    }
  }
  return win.sessionStorage.getItem(STORAGE_KEY);
}
