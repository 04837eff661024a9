import type { ShellType } from './types';

interface ShellTypeInfo {
  /** Name of a new tab of this kind, the same in every language. */
  displayName: string;
  icon: string;
  menuLabelKey: string;
  /** Label in the Tab Settings kind list; desk tabs are never offered there. */
  settingsLabelKey: string | null;
}

export const SHELL_TYPES: Record<ShellType, ShellTypeInfo> = {
  cmd: { displayName: 'CMD', icon: '⊞', menuLabelKey: 'tabBar.shellCmd', settingsLabelKey: 'settings.shellCmd' },
  powershell: {
    displayName: 'PowerShell',
    icon: '❯',
    menuLabelKey: 'tabBar.shellPs',
    settingsLabelKey: 'settings.shellPowerShell',
  },
  wsl: { displayName: 'WSL', icon: '🐧', menuLabelKey: 'tabBar.shellWsl', settingsLabelKey: 'settings.shellWsl' },
  zsh: { displayName: 'zsh', icon: '⌘', menuLabelKey: 'tabBar.shellZsh', settingsLabelKey: 'settings.shellZsh' },
  bash: { displayName: 'bash', icon: '⌘', menuLabelKey: 'tabBar.shellBash', settingsLabelKey: 'settings.shellBash' },
  ssh: { displayName: 'SSH', icon: '🔗', menuLabelKey: 'tabBar.shellSsh', settingsLabelKey: 'settings.shellSsh' },
  ftp: { displayName: 'FTP', icon: '⇅', menuLabelKey: 'tabBar.shellFtp', settingsLabelKey: 'settings.shellFtp' },
  ftps: { displayName: 'FTPS', icon: '⇵', menuLabelKey: 'tabBar.shellFtps', settingsLabelKey: 'settings.shellFtps' },
  rdp: { displayName: 'RDP', icon: '🖥', menuLabelKey: 'tabBar.shellRdp', settingsLabelKey: 'settings.shellRdp' },
  desk: { displayName: 'Zembrik桌面', icon: '▣', menuLabelKey: 'tabBar.shellDesk', settingsLabelKey: null },
};

export const LOCAL_SHELL_TYPES: readonly ShellType[] = ['cmd', 'powershell', 'wsl', 'zsh', 'bash'];

export type Platform = 'android' | 'macos' | 'linux' | 'windows';

const OFFERED_BY_PLATFORM: Record<Platform, readonly ShellType[]> = {
  android: ['ssh', 'ftp', 'ftps'],
  macos: ['zsh', 'bash', 'ssh', 'ftp', 'ftps', 'rdp'],
  linux: ['bash', 'zsh', 'ssh', 'ftp', 'ftps', 'rdp'],
  windows: ['cmd', 'powershell', 'wsl', 'ssh', 'ftp', 'ftps', 'rdp'],
};

export function platformOf(userAgent: string): Platform {
  const ua = userAgent.toLowerCase();
  if (ua.includes('android')) return 'android';
  if (ua.includes('macintosh')) return 'macos';
  if (ua.includes('linux')) return 'linux';
  return 'windows';
}

/** Kinds offered for new tabs, in menu order. */
export function shellTypesOffered(userAgent: string): readonly ShellType[] {
  return OFFERED_BY_PLATFORM[platformOf(userAgent)];
}

const pageUserAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent;

export const offeredShellTypes: readonly ShellType[] = shellTypesOffered(pageUserAgent);
export const defaultShellType: ShellType = offeredShellTypes[0];

export const shellTypeDisplayName = (type: ShellType): string => SHELL_TYPES[type].displayName;
export const shellTypeIcon = (type: ShellType): string => SHELL_TYPES[type].icon;
export const shellTypeLabelKey = (type: ShellType): string => SHELL_TYPES[type].menuLabelKey;
