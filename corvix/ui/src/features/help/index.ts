export { scheduleStartupChecks } from './store/startupChecks';
export { AnnouncementDialog } from './views/AnnouncementDialog';
export { HelpPanel } from './views/HelpPanel';
export { UpdateBar } from './views/UpdateBar';
