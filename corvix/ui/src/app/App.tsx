import { useCallback, useEffect } from 'react';
import { LanguageProvider, useTranslation } from '../i18n/LanguageProvider';
import { pageStorage, useWorkspace, workspaceStore } from '../stores/workspaceStore';
import { useSessionRestore } from './useSessionRestore';

export function App() {
  const language = useWorkspace((state) => state.language);

  useEffect(() => {
    void workspaceStore.getState().loadFromStore();
    const saveNow = () => void workspaceStore.getState().persistNow();
    window.addEventListener('beforeunload', saveNow);
    return () => window.removeEventListener('beforeunload', saveNow);
  }, []);
  useSessionRestore(workspaceStore, pageStorage);

  const changeLanguage = useCallback((next: string) => {
    workspaceStore.getState().setLanguage(next);
    void workspaceStore.getState().persistNow();
  }, []);

  return (
    <LanguageProvider language={language} onLanguageChange={changeLanguage}>
      <RootView />
    </LanguageProvider>
  );
}

/** Shows that the front end is up; the main layout replaces it. */
function RootView() {
  const { t } = useTranslation();
  const tabCount = useWorkspace((state) => state.tabs.length);
  const loaded = useWorkspace((state) => state.storeLoaded);
  return (
    <main className="app-root" data-loaded={loaded}>
      <h1>{t('app.emptyTitle')}</h1>
      <p>
        {t('tabBar.header')}: <span data-testid="tab-count">{tabCount}</span>
      </p>
    </main>
  );
}
