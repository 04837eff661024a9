import { createRoot } from 'react-dom/client';
import { corvix } from './api';
import { loadRdpHudPage } from './features/rdp';
import { loadTerminalHarness } from './features/terminal';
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
  void loadTerminalHarness().then(({ TerminalHarness }) => root.render(<TerminalHarness />));
} else if (query.get('e2e') === 'desk') {
  // The end-to-end desk run: the whole shell, with a desk tab opened from the query.
  root.render(<App />);
  void import('./shell/harness/deskFromQuery').then(({ openDeskFromQuery }) => openDeskFromQuery(query));
} else if (query.get('e2e') === 'host') {
  // The hosting side of that run: the whole shell, which the test signs in and registers.
  root.render(<App />);
  void import('./shell/harness/hostFromQuery').then(({ hostFromQuery }) => hostFromQuery(query));
} else if (query.get('hud') === '1') {
  // The RDP toolbar window renders only its bar.
  void loadRdpHudPage().then(({ RdpHudPage }) => root.render(<RdpHudPage />));
} else root.render(<App />);
