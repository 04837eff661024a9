export { TabSettingsDialog, type TabSettingsDialogProps } from './views/TabSettingsDialog';
export { startExpectRulesSync } from './logic/expectRulesSync';
