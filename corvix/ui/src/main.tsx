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
const query = new URLSearchParams(location.search);
if (query.get('e2e') === 'terminal') {
  void import('./features/terminal/views/TerminalHarness').then(({ TerminalHarness }) => root.render(<TerminalHarness />));
} else if (query.get('hud') === '1') {
  // The RDP toolbar window renders only its bar.
  void import('./features/rdp/views/RdpHudPage').then(({ RdpHudPage }) => root.render(<RdpHudPage />));
} else root.render(<App />);
