// Browser tests only: mounts one view of ours over the real API object and
// workspace store, outside the main layout. Never part of the production build.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { corvix } from '../../src/api';
import { LanguageProvider } from '../../src/i18n/LanguageProvider';
import { workspaceStore } from '../../src/features/workspace';
import '../../src/styles.css';
import { HostLibraryPanel, SshConfigImportDialog } from '../../src/features/hostLibrary';
import { TabSettingsDialog } from '../../src/features/tabSettings';

declare global {
  interface Window {
    corvix: typeof corvix;
    harness: { closed: boolean; imported: number | null };
  }
}

window.corvix = corvix;
window.harness = { closed: false, imported: null };

function Harness({ view, tabId }: { view: string | null; tabId: string }) {
  const [open, setOpen] = useState(true);
  const close = () => {
    window.harness.closed = true;
    setOpen(false);
  };
  if (!open) return <p data-testid="closed">closed</p>;
  if (view === 'host-library') return <HostLibraryPanel onClose={close} />;
  if (view === 'ssh-import') return <SshConfigImportDialog onClose={close} onImported={(count) => (window.harness.imported = count)} />;
  return <TabSettingsDialog tabId={tabId} onClose={close} />;
}

const query = new URLSearchParams(window.location.search);
void workspaceStore
  .getState()
  .loadFromStore()
  .then(() => {
    createRoot(document.getElementById('root')!).render(
      <LanguageProvider language={query.get('lang') ?? 'en-US'}>
        <Harness view={query.get('view')} tabId={query.get('tab') ?? ''} />
      </LanguageProvider>,
    );
  });
