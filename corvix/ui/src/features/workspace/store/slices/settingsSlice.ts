import type { Theme, WorkspaceRecord } from '../../../../model/types';
import {
  defaultAliasSettings,
  normalizeAliasSettings,
  normalizeRecording,
  normalizeSessionLog,
  recordingDefaults,
  sessionLogDefaults,
} from '../../logic/settingsNormalizers';
import type { WorkspaceSlice } from './workspaceSlice';

/** The settings saved with the workspace: language, theme, CMD aliases, session log and recording. */
export interface SettingsSlice
  extends Pick<WorkspaceRecord, 'language' | 'theme' | 'cmdAliasSettings' | 'sessionLog' | 'recording'> {
  setLanguage(language: string): void;
  setTheme(theme: Theme): void;
  setCmdAliasSettings(settings: unknown): void;
  setSessionLogSettings(settings: unknown): void;
  setRecordingSettings(settings: unknown): void;
}

export const createSettingsSlice: WorkspaceSlice<SettingsSlice> =
  ({ api }) =>
  (set, get) => ({
    language: 'system',
    theme: 'slate',
    cmdAliasSettings: defaultAliasSettings(),
    sessionLog: sessionLogDefaults(),
    recording: recordingDefaults(),

    setLanguage(language) {
      set({ language });
    },

    setTheme(theme) {
      set({ theme });
    },

    setCmdAliasSettings(settings) {
      set({ cmdAliasSettings: normalizeAliasSettings(settings) });
    },

    setSessionLogSettings(settings) {
      const sessionLog = normalizeSessionLog(settings);
      set({ sessionLog });
      api.sessionLogSetSettings(sessionLog).catch(() => undefined);
      get().persist();
    },

    setRecordingSettings(settings) {
      const recording = normalizeRecording(settings);
      set({ recording });
      api.sessionRecSetSettings(recording).catch(() => undefined);
      get().persist();
    },
  });
