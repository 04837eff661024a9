export { scheduleStartupChecks } from './store/startupChecks';
export { AnnouncementDialog } from './views/AnnouncementDialog';
export { HelpPanel } from './views/HelpPanel';
export { InlineStatus, UpdateBar } from './views/UpdateBar';
