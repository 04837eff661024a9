import { createRoot } from 'react-dom/client';
import { corvix } from './api';
import { App } from './shell/views/App';
import './styles.css';

declare global {
  interface Window {
    corvix: typeof corvix;
  }
}

window.corvix = corvix;
const root = createRoot(document.getElementById('root')!);
// Browser tests of the terminal views open their own page; it loads on demand only.
if (new URLSearchParams(location.search).get('e2e') === 'terminal') {
  void import('./features/terminal/views/TerminalHarness').then(({ TerminalHarness }) => root.render(<TerminalHarness />));
} else root.render(<App />);
