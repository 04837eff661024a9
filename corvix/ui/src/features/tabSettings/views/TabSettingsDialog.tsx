import { corvix } from '../../../api';
import { defaultShellType, offeredShellTypes } from '../../../model/shellTypes';
import { workspaceStore } from '../../workspace';
import { TabSettingsDialogView } from './TabSettingsDialogView';

export interface TabSettingsDialogProps {
  tabId: string;
  onClose(): void;
}

/** The Tab Settings dialog over the page's workspace store and API object. */
export function TabSettingsDialog({ tabId, onClose }: TabSettingsDialogProps) {
  return (
    <TabSettingsDialogView
      tabId={tabId}
      onClose={onClose}
      store={workspaceStore}
      api={corvix}
      offered={offeredShellTypes}
      defaultKind={defaultShellType}
      userAgent={navigator.userAgent}
    />
  );
}
