export { TabSettingsDialog, type TabSettingsDialogProps } from './TabSettingsDialog';
export { startExpectRulesSync } from './expectRulesSync';
