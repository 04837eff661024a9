import { createRoot } from 'react-dom/client';
import { corvix } from './api';
import { App } from './app/App';
import './styles.css';

declare global {
  interface Window {
    corvix: typeof corvix;
  }
}

window.corvix = corvix;
createRoot(document.getElementById('root')!).render(<App />);
