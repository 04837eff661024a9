export { HostLibraryPanel, SshConfigImportDialog } from './HostLibraryPanel';
