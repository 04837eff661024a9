export { HostLibraryPanel, SshConfigImportDialog } from './views/HostLibraryPanel';
