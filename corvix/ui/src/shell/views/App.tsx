import { useCallback, useEffect } from 'react';
import { LanguageProvider } from '../../i18n/LanguageProvider';
import { PathChooserHost } from '../../features/pathChooser';
import { useWorkspace, workspaceStore } from '../../features/workspace';
import { AppLayout } from './AppLayout';

export function App() {
  const language = useWorkspace((state) => state.language);

  useEffect(() => {
    void workspaceStore.getState().loadFromStore();
    const saveNow = () => void workspaceStore.getState().persistNow();
    window.addEventListener('beforeunload', saveNow);
    return () => window.removeEventListener('beforeunload', saveNow);
  }, []);

  const changeLanguage = useCallback((next: string) => {
    workspaceStore.getState().setLanguage(next);
    void workspaceStore.getState().persistNow();
  }, []);

  return (
    <LanguageProvider language={language} onLanguageChange={changeLanguage}>
      <AppLayout />
      <PathChooserHost />
    </LanguageProvider>
  );
}
