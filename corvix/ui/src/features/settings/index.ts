export { readSnippets } from './logic/snippets';
export { PREFERENCES_CHANGED } from './logic/terminalPrefs';
export { AppSettings } from './views/AppSettings';
